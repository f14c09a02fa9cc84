#include "ossim/elevation/ossimElevCell.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <limits>

void ossimElevCell::CtDeleter::operator()(OGRCoordinateTransformation* ct) const
{
    OGRCoordinateTransformation::DestroyCT(ct);
}

void ossimElevCell::DatasetDeleter::operator()(GDALDataset* ds) const
{
    GDALClose(ds);
}

ossimElevCell::ossimElevCell(std::string path) : m_path(std::move(path)) {}

ossimElevCell::~ossimElevCell() = default;

bool ossimElevCell::openDataset()
{
    if (m_dataset)
        return true;
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    m_dataset.reset(GDALDataset::Open(m_path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    return m_dataset && m_dataset->GetRasterCount() > 0 && m_dataset->GetRasterXSize() == m_width &&
           m_dataset->GetRasterYSize() == m_height;
}

void ossimElevCell::closeDataset()
{
    m_dataset.reset();
}

bool ossimElevCell::initialize(std::string& error)
{
    {
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        m_dataset.reset(GDALDataset::Open(m_path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    }
    if (!m_dataset || m_dataset->GetRasterCount() < 1)
    {
        error = "cannot read the elevation file " + m_path;
        m_dataset.reset();
        return false;
    }
    double gt[6];
    if (m_dataset->GetGeoTransform(gt) != CE_None || !GDALInvGeoTransform(gt, m_invGt))
    {
        error = "the elevation file " + m_path + " has no usable geotransform";
        m_dataset.reset();
        return false;
    }
    const OGRSpatialReference* srs = m_dataset->GetSpatialRef();
    if (!srs || srs->IsEmpty())
    {
        error = "the elevation file " + m_path + " has no coordinate system";
        m_dataset.reset();
        return false;
    }
    m_width = m_dataset->GetRasterXSize();
    m_height = m_dataset->GetRasterYSize();
    if (m_width < 2 || m_height < 2)
    {
        error = "the elevation file " + m_path + " has fewer than 2 x 2 cells";
        m_dataset.reset();
        return false;
    }
    GDALRasterBand* band = m_dataset->GetRasterBand(1);
    int hasNoData = 0;
    m_noData = band->GetNoDataValue(&hasNoData);
    m_hasNoData = hasNoData != 0;

    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference cellSrs(*srs);
    cellSrs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation, CtDeleter> toWgs84;
    if (!(cellSrs.IsGeographic() && cellSrs.IsSameGeogCS(&wgs84)))
    {
        m_toCell.reset(OGRCreateCoordinateTransformation(&wgs84, &cellSrs));
        toWgs84.reset(OGRCreateCoordinateTransformation(&cellSrs, &wgs84));
        if (!m_toCell || !toWgs84)
        {
            error = "no transformation from WGS84 to the coordinate system of " + m_path;
            m_dataset.reset();
            return false;
        }
    }
    // WGS84 bounds from points along the raster's edges (a projected grid has curved edges).
    m_minLon = m_minLat = std::numeric_limits<double>::max();
    m_maxLon = m_maxLat = std::numeric_limits<double>::lowest();
    constexpr int kSteps = 16;
    for (int i = 0; i <= kSteps; ++i)
        for (int side = 0; side < 4; ++side)
        {
            const double t = static_cast<double>(i) / kSteps;
            const double px = side == 0 ? t * m_width : side == 1 ? m_width : side == 2 ? (1.0 - t) * m_width : 0.0;
            const double py = side == 0 ? 0.0 : side == 1 ? t * m_height : side == 2 ? m_height : (1.0 - t) * m_height;
            double x = gt[0] + px * gt[1] + py * gt[2];
            double y = gt[3] + px * gt[4] + py * gt[5];
            if (toWgs84 && !toWgs84->Transform(1, &x, &y))
                continue;
            m_minLon = std::min(m_minLon, x);
            m_maxLon = std::max(m_maxLon, x);
            m_minLat = std::min(m_minLat, y);
            m_maxLat = std::max(m_maxLat, y);
        }
    if (m_minLon > m_maxLon)
    {
        error = "the extent of " + m_path + " cannot be expressed in WGS84";
        m_dataset.reset();
        return false;
    }
    return true;
}

double ossimElevCell::heightAt(double lon, double lat, bool& opened)
{
    opened = false;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!contains(lon, lat))
        return nan;
    double x = lon;
    double y = lat;
    if (m_toCell && !m_toCell->Transform(1, &x, &y))
        return nan;
    const double px = m_invGt[0] + x * m_invGt[1] + y * m_invGt[2];
    const double py = m_invGt[3] + x * m_invGt[4] + y * m_invGt[5];
    if (!(px >= 0.0 && py >= 0.0 && px <= m_width && py <= m_height))
        return nan;
    if (!m_dataset)
    {
        if (!openDataset())
        {
            m_dataset.reset();
            return nan;
        }
        opened = true;
    }
    // Bilinear between the centres of the four nearest cells; edge cells are repeated.
    const double cx = px - 0.5;
    const double cy = py - 0.5;
    const int x0 = std::clamp(static_cast<int>(std::floor(cx)), 0, m_width - 2);
    const int y0 = std::clamp(static_cast<int>(std::floor(cy)), 0, m_height - 2);
    double v[4];
    if (m_dataset->GetRasterBand(1)->RasterIO(GF_Read, x0, y0, 2, 2, v, 2, 2, GDT_Float64, 0, 0, nullptr) != CE_None)
        return nan;
    const double fx = std::clamp(cx - x0, 0.0, 1.0);
    const double fy = std::clamp(cy - y0, 0.0, 1.0);
    const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    double sum = 0.0;
    double wsum = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        if (std::isnan(v[k]) || (m_hasNoData && v[k] == m_noData) || w[k] <= 0.0)
            continue;
        sum += w[k] * v[k];
        wsum += w[k];
    }
    // A position whose nearest cell is void has no height, even beside valid cells.
    const int nearest = (fx < 0.5 ? 0 : 1) + (fy < 0.5 ? 0 : 2);
    if (wsum <= 0.0 || std::isnan(v[nearest]) || (m_hasNoData && v[nearest] == m_noData))
        return nan;
    return sum / wsum;
}
