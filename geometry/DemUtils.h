#pragma once

#include "wml/WmlVector2.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <array>

/// Height of a DEM raster at a map point, interpolated bilinearly between pixels.
///
/// Band 1 of the dataset is read as floating point whatever its data type. Pixel (i, j)
/// holds its value at the integer position (i, j): a point exactly on a pixel position
/// gives that pixel's value. The dataset is the caller's: it stays open and must outlive
/// this object. Not thread-safe (one work window per object).
class CDemUtils
{
public:
    /// @param pDataset  the DEM, or null (every query then gives no height).
    explicit CDemUtils(GDALDataset* pDataset);
    CDemUtils(const CDemUtils&) = delete;
    CDemUtils& operator=(const CDemUtils&) = delete;
    virtual ~CDemUtils() = default;

    /// The height at map point pt, or -9999.0 (NO_HEIGHT) when there is no dataset, the
    /// DEM has no geotransform, the point lies within 5 pixels of the raster's edge, the
    /// 5 x 5 window around it holds a no-data or NaN pixel, or a read or the coordinate
    /// transformation fails.
    double GetHeight(Wml::Point2<double> pt);

    /// Optional transformation of query points into the DEM's coordinate system (x and y
    /// only); not owned, null for none.
    void SetTransformation(OGRCoordinateTransformation* pTransformation) { m_pTransformation = pTransformation; }

    GDALDataType GetDataType() const { return m_dataType; }
    double GetNoDataValue() const { return m_dNoData; }

private:
    static constexpr int kWindow = 5;

    GDALDataset* m_pDataset = nullptr;
    GDALRasterBand* m_pBand = nullptr;
    GDALDataType m_dataType = GDT_Unknown;
    double m_dNoData = -9999.0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    double m_adGeoTransform[6] = {};
    OGRCoordinateTransformation* m_pTransformation = nullptr;
    std::array<double, kWindow * kWindow> m_window{}; //!< row by row, reused by every query
};
