#pragma once

#include <memory>
#include <string>

class GDALDataset;
class OGRCoordinateTransformation;

/// One elevation raster (a GeoTIFF DEM in any coordinate system, or an SRTM .hgt tile) read
/// through GDAL. The dataset is opened on demand and can be closed again to bound the number
/// of open files; heights are sampled bilinearly between cell centres, nodata and NaN cells
/// left out of the weights.
class ossimElevCell
{
public:
    explicit ossimElevCell(std::string path);
    ~ossimElevCell();
    ossimElevCell(const ossimElevCell&) = delete;
    ossimElevCell& operator=(const ossimElevCell&) = delete;

    /// Opens the raster and works out its WGS84 bounds. False with the reason when it cannot
    /// be used (not a raster, no geotransform, no coordinate system, no transformation).
    bool initialize(std::string& error);
    /// Height value of the raster at a WGS84 position; NaN outside it or on nodata.
    /// `opened` is set when the call had to open the dataset.
    double heightAt(double lon, double lat, bool& opened);
    bool contains(double lon, double lat) const
    {
        return lon >= m_minLon && lon <= m_maxLon && lat >= m_minLat && lat <= m_maxLat;
    }
    void closeDataset();
    bool isOpen() const { return m_dataset != nullptr; }
    const std::string& path() const { return m_path; }

private:
    bool openDataset();

    struct CtDeleter
    {
        void operator()(OGRCoordinateTransformation* ct) const;
    };
    struct DatasetDeleter
    {
        void operator()(GDALDataset* ds) const;
    };

    std::string m_path;
    std::unique_ptr<GDALDataset, DatasetDeleter> m_dataset;
    std::unique_ptr<OGRCoordinateTransformation, CtDeleter> m_toCell; ///< null: the raster is in WGS84 degrees
    double m_invGt[6] = {};
    int m_width = 0;
    int m_height = 0;
    bool m_hasNoData = false;
    double m_noData = 0.0;
    double m_minLon = 0.0, m_minLat = 0.0, m_maxLon = -1.0, m_maxLat = -1.0;
};
