#pragma once

// Synthetic images for the measurement tests: GeoTIFFs of known content opened with GDAL, with
// image records that carry only what the measurement reads.

#include "geometry/GeometryDefs.h"
#include "measurement/CollimationModel.h"
#include "project/TRImage.h"

#include <ossim/init/ossimInit.h>

#include <gdal_priv.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

/// Writes a one-band GeoTIFF whose pixel (col, row) is value(col, row).
inline bool WriteTestImage(const QString& sPath, int nWidth, int nHeight, GDALDataType eType,
                           const std::function<double(int, int)>& value)
{
    GDALAllRegister();
    GDALDriver* pDriver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDatasetUniquePtr ds(pDriver->Create(sPath.toUtf8().constData(), nWidth, nHeight, 1, eType, nullptr));
    if (!ds)
        return false;
    std::vector<double> data(size_t(nWidth) * size_t(nHeight));
    for (int r = 0; r < nHeight; ++r)
        for (int c = 0; c < nWidth; ++c)
            data[size_t(r) * size_t(nWidth) + size_t(c)] = value(c, r);
    return ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, nWidth, nHeight, data.data(), nWidth, nHeight,
                                          GDT_Float64, 0, 0) == CE_None;
}

/// Bounding box of the screen pixels the view paints brighter than 160 in every channel (its
/// marks are coloured); empty when there are none.
inline QRect BrightBoxOnScreen(QWidget* pView)
{
    const QImage shot = pView->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRect box;
    for (int r = 0; r < shot.height(); ++r)
        for (int c = 0; c < shot.width(); ++c) {
            const QRgb v = shot.pixel(c, r);
            if (qRed(v) > 160 && qGreen(v) > 160 && qBlue(v) > 160)
                box |= QRect(c, r, 1, 1);
        }
    return box;
}

/// A left click at a screen position of the view, through its own mouse handling.
inline void ClickOnView(QWidget* pView, const QPointF& at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, pView->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(pView, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, pView->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(pView, &release);
}

/// Initialises the sensor-model library with one elevation source: the GeoTIFF DEMs of the
/// folder, heights above the ellipsoid (no geoid added), nothing where they have no data.
inline bool UseElevationFolder(const QTemporaryDir& dir, const QString& sFolder)
{
    const QString prefs = dir.filePath("prefs.txt");
    QFile f(prefs);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(("elevation_manager.elevation_source1.connection_string: " + sFolder +
             "\r\nelevation_manager.elevation_source1.type: image_directory\r\n"
             "elevation_manager.elevation_source1.geoid.type: none\r\n"
             "elevation_manager.use_geoid_if_null: false\r\n")
                .toUtf8());
    f.close();
    std::string p = prefs.toStdString();
    char flag[8] = "-P";
    char* argv[] = {flag, p.data()};
    ossimInit::instance()->initialize(2, argv);
    return true;
}

/// The arrays of one measurement over images the fixture owns.
class CCollimationSet
{
public:
    ~CCollimationSet()
    {
        for (GDALDataset* p : datasets)
            if (p)
                GDALClose(p);
    }

    /// Adds an image record over an existing file, opened with GDAL: pInto (not owned) when
    /// given, else a record of the set's own.
    CTRImage* Add(const QString& sPath, double dGsd, int nScalarType,
                  Wml::Point2<double> initial = {NOT_MEASURED, NOT_MEASURED},
                  Wml::Point2<double> result = {NOT_MEASURED, NOT_MEASURED}, CTRImage* pInto = nullptr)
    {
        GDALAllRegister();
        std::unique_ptr<CTRImage> pOwn = pInto ? nullptr : std::make_unique<CTRImage>(nullptr);
        CTRImage* pImage = pInto ? pInto : pOwn.get();
        pImage->m_strPath = sPath;
        pImage->m_dGsd = dGsd;
        pImage->m_nScalarType = nScalarType;
        pImage->m_vecBandNames = {"B1"};
        pImage->m_vecDisplayBands = {"B1"};
        images.push_back(pImage);
        if (pOwn)
            owned.push_back(std::move(pOwn));
        datasets.push_back(GDALDataset::Open(sPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        spare.push_back(nullptr);
        handlers.emplace_back();
        angles.push_back(0.0);
        initial_.push_back(initial);
        result_.push_back(result);
        return images.back();
    }

    SCollimationArrays Arrays()
    {
        return {&images, &datasets, &spare, &handlers, &angles, &initial_, &result_};
    }

    std::vector<std::unique_ptr<CTRImage>> owned;
    std::vector<CTRImage*> images;
    std::vector<GDALDataset*> datasets;
    std::vector<GDALDataset*> spare;
    std::vector<ossimRefPtr<ossimImageHandler>> handlers;
    std::vector<double> angles;
    std::vector<Wml::Point2<double>> initial_;
    std::vector<Wml::Point2<double>> result_;
};
