#pragma once

#include <string>
#include <vector>

/// EGM96 geoid undulation from proj-data's 15-minute grid (egm96_15.gtx), held in memory
/// (1440 x 721 floats) and interpolated bilinearly, longitudes wrapped.
class ossimGeoidEgm96
{
public:
    /// Finds the grid in GDAL's PROJ search paths (PROJ_DATA, PROJ_LIB, /usr/share/proj) and reads it.
    bool load(std::string& error);
    /// Path of the grid that load reads; empty when it is not installed.
    static std::string findGridFile();
    bool isLoaded() const { return !m_grid.empty(); }
    /// Undulation N in metres (ellipsoidal height = height above mean sea level + N); NaN before load.
    double offsetFromEllipsoid(double lat, double lon) const;

private:
    std::vector<float> m_grid;
    int m_width = 0;
    int m_height = 0;
    double m_originLon = 0.0; ///< centre of the first column
    double m_originLat = 0.0; ///< centre of the first row
    double m_step = 0.0;
};
