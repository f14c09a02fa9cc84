#pragma once

// The project system of the test blocks, UTM 31 N, and WGS84, both in longitude-latitude
// (easting-northing) order.

#include <ogr_spatialref.h>

#include <memory>

/// WGS84 longitude and latitude to UTM 31 N, or back with bToWgs84; null when GDAL cannot make it.
inline std::unique_ptr<OGRCoordinateTransformation> MakeUtm31Transformation(bool bToWgs84 = false)
{
    OGRSpatialReference utm, wgs;
    utm.importFromEPSG(32631);
    wgs.SetWellKnownGeogCS("WGS84");
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return std::unique_ptr<OGRCoordinateTransformation>(
        bToWgs84 ? OGRCreateCoordinateTransformation(&utm, &wgs) : OGRCreateCoordinateTransformation(&wgs, &utm));
}
