#pragma once

// For the X-server tests of the main window's jobs: a saved project of the real triplet (copies
// of the three images, so that refined models can be written beside them, UTM 31 N and the tie
// points of the adjustment's fixture) opened in the shown main window, the triplet's DEM as the
// external DEM, the log's text.

#include "app/ZelTrovikDlg.h"

#include "../adjustment/TripletTiePoints.h"
#include "project/TRImage.h"
#include "support/TestData.h"
#include "ui/ButtonST.h"
#include "ui/DialogService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTest>

#include <functional>

/// Makes the project "triplet" in sParent; `adjust` may change its settings before the save.
/// Returns the project file.
inline QString MakeSavedTripletProject(const QString& sParent,
                                       const std::function<void(CZelTrovikDlg&)>& adjust = {})
{
    CZelTrovikDlg dlg;
    EXPECT_EQ(dlg.NewProject(sParent, QStringLiteral("triplet")), 1);
    dlg.SetUserEpsg(32631);
    EXPECT_EQ(dlg.RebuildTransformations(), 1);
    for (int i = 1; i <= 3; ++i)
    {
        const QString sCopy = sParent + QStringLiteral("/img_0%1.tif").arg(i);
        QFile::copy(TestDataPath(QStringLiteral("pleiades-triplet/img_0%1.tif").arg(i)), sCopy);
        CTRImage* pImage = CTRImage::Create(&dlg, sCopy);
        EXPECT_NE(pImage, nullptr);
        if (pImage)
            dlg.AddImage(pImage);
    }
    EXPECT_GE(AddTripletTiePoints(dlg), 100);
    EXPECT_EQ(dlg.SaveAutomaticTiePoints(), 1);
    if (adjust)
        adjust(dlg);
    EXPECT_EQ(dlg.m_settings.Save(dlg.m_strProjectFolder + QStringLiteral("settings.ini")), 1);
    EXPECT_EQ(dlg.SaveProject(dlg.m_strProjectFile, dlg.m_nProjectVersion), 1);
    return dlg.m_strProjectFile;
}

/// Shows the main window and opens sProject through its Open button, `dialogs` (installed)
/// giving the file dialog the path; the project's three images and its tie points are there.
/// Called in ASSERT_NO_FATAL_FAILURE.
inline void OpenInShownWindow(CZelTrovikDlg& dlg, CScriptedDialogService& dialogs, const QString& sProject)
{
    dlg.OnInitDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    dialogs.QueuePath(sProject);
    QTest::mouseClick(dlg.m_btnOpen, Qt::LeftButton);
    ASSERT_EQ(dlg.m_images.size(), 3u);
    ASSERT_GE(dlg.m_tiePoints.size(), 100u);
}

/// Heights from the triplet's DEM (above mean sea level), copied to sParent/dem, as "Use
/// External DEM" sets it.
inline void UseTripletDem(CZelTrovikDlg& dlg, const QString& sParent)
{
    QDir().mkpath(sParent + QStringLiteral("/dem"));
    QFile::copy(TestDataPath(QStringLiteral("pleiades-triplet/dem_msl.tif")), sParent + QStringLiteral("/dem/dem_msl.tif"));
    dlg.m_strExternalDemFolder = sParent + QStringLiteral("/dem");
    dlg.ReinitElevation();
}

/// The main window's log rows, one a line.
inline QString LogText(const CZelTrovikDlg& dlg)
{
    QString s;
    for (int i = 0; i < dlg.m_listLog->count(); ++i)
        s += dlg.m_listLog->item(i)->text() + u'\n';
    return s;
}

/// The file's bytes; empty when it cannot be read.
inline QByteArray ReadAll(const QString& sPath)
{
    QFile f(sPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
