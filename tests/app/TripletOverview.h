#pragma once

// The three triplet images in a temporary project folder in UTM 31 N, each with an overview
// picture "<title>_ovr.jpg" made from it (a quarter of its size, 8-bit), so they get thumbnails.

#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "support/OverviewPicture.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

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
