#include "geometry/DemUtils.h"

#include "geometry/GeometryDefs.h"

#include <cmath>

CDemUtils::CDemUtils(GDALDataset* pDataset) : m_pDataset(pDataset)
{
    if (!m_pDataset)
        return;
    m_pBand = m_pDataset->GetRasterCount() > 0 ? m_pDataset->GetRasterBand(1) : nullptr;
    if (m_pBand)
    {
        m_dataType = m_pBand->GetRasterDataType();
        // Taken as GDAL reports it; a band without a no-data value reports a value that
        // no pixel of a DEM holds.
        m_dNoData = m_pBand->GetNoDataValue();
    }
    m_nWidth = m_pDataset->GetRasterXSize();
    m_nHeight = m_pDataset->GetRasterYSize();
    if (m_pDataset->GetGeoTransform(m_adGeoTransform) != CE_None)
        for (double& g : m_adGeoTransform)
            g = 0.0;
}

double CDemUtils::GetHeight(Wml::Point2<double> pt)
{
    // Without a geotransform the pixel position is undefined (a division by zero).
    if (!m_pBand || m_adGeoTransform[1] == 0.0 || m_adGeoTransform[5] == 0.0)
        return NO_HEIGHT;
    if (m_pTransformation)
    {
        double x = pt.X(), y = pt.Y();
        if (!m_pTransformation->Transform(1, &x, &y))
            return NO_HEIGHT;
        pt = Wml::Point2<double>(x, y);
    }
    const double* gt = m_adGeoTransform;
    const double col = (pt.X() - gt[0]) / gt[1];
    const double row = (pt.Y() - gt[3]) / gt[5];
    // The margin is the whole window, not the half window. Written so that NaN fails too.
    if (!(col >= kWindow && row >= kWindow && col <= m_nWidth - kWindow && row <= m_nHeight - kWindow))
        return NO_HEIGHT;

    const int c0 = static_cast<int>(std::trunc(col)) - kWindow / 2;
    const int r0 = static_cast<int>(std::trunc(row)) - kWindow / 2;
    // One read of the 5 x 5 window, converted to double by GDAL: exact for every integer
    // type and for Float32, and no loss for Float64.
    if (m_pBand->RasterIO(GF_Read, c0, r0, kWindow, kWindow, m_window.data(), kWindow, kWindow,
                          GDT_Float64, 0, 0, nullptr) != CE_None)
        return NO_HEIGHT;
    for (double v : m_window)
        if (v == m_dNoData || std::isnan(v))
            return NO_HEIGHT;

    // Bilinear interpolation between window pixels (2, 2) and (3, 3).
    const double fx = col - c0 - kWindow / 2;
    const double fy = row - r0 - kWindow / 2;
    const auto at = [this](int i, int j) { return m_window[static_cast<std::size_t>(j * kWindow + i)]; };
    const int i = kWindow / 2, j = kWindow / 2;
    const double top = at(i, j) * (1.0 - fx) + at(i + 1, j) * fx;
    const double bottom = at(i, j + 1) * (1.0 - fx) + at(i + 1, j + 1) * fx;
    return top * (1.0 - fy) + bottom * fy;
}
