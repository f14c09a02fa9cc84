#pragma once

// The three triplet images in a temporary project folder in UTM 31 N, each with an overview
// picture "<title>_ovr.jpg" made from it (a quarter of its size, 8-bit), so they get thumbnails.

#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "support/TestData.h"

#include <gdal_utils.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

inline bool MakeOverviewPicture(const QString& sImage, const QString& sJpeg)
{
    GDALAllRegister();
    GDALDatasetH hSrc = GDALOpen(sImage.toUtf8().constData(), GA_ReadOnly);
    if (!hSrc)
        return false;
    const char* args[] = {"-of", "JPEG", "-ot", "Byte", "-scale", "-outsize", "25%", "25%", nullptr};
    GDALTranslateOptions* pOptions = GDALTranslateOptionsNew(const_cast<char**>(args), nullptr);
    GDALDatasetH hDst = GDALTranslate(sJpeg.toUtf8().constData(), hSrc, pOptions, nullptr);
    GDALTranslateOptionsFree(pOptions);
    GDALClose(hSrc);
    if (hDst)
        GDALClose(hDst);
    return hDst != nullptr;
}

/// Fills the state with the triplet (coordinate system first, so the overviews are placed).
inline void LoadTriplet(CProjectState& state, const QTemporaryDir& dir)
{
    QString sMessage;
    ASSERT_EQ(state.ImportUserEpsg(32631, sMessage), 1) << sMessage.toStdString();
    state.m_strProjectFolder = dir.path() + "/";
    for (const char* szName : {"img_01", "img_02", "img_03"})
    {
        const QString sPath = dir.path() + "/" + szName + ".tif";
        ASSERT_TRUE(QFile::copy(TestDataPath(QString("pleiades-triplet/%1.tif").arg(szName)), sPath));
        ASSERT_TRUE(MakeOverviewPicture(sPath, dir.path() + "/" + szName + "_ovr.jpg"));
        CTRImage* pImage = CTRImage::Create(&state, sPath);
        ASSERT_NE(pImage, nullptr);
        ASSERT_NE(pImage->m_pOverview, nullptr) << szName;
        state.m_images.push_back(pImage);
    }
}
