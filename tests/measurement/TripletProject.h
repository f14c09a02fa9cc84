#pragma once

// The real triplet as a project for the measurement tests and benchmark: the three images with
// their RPC models, and the surface model dsm.tif as the elevation source (its heights taken as
// they are: projected with them, the three images agree within about a pixel).

#include "CollimationFixture.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "support/TestData.h"

#include <ossim/base/ossimGpt.h>
#include <ossim/init/ossimInit.h>
#include <ossim/projection/ossimRpcModel.h>

#include <gdal_priv.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

/// Adds copies of the three images (in dir, so files beside them can be written) to the state
/// and points the elevation manager at dsm.tif. False when the data cannot be opened.
inline bool OpenTripletProject(CProjectState& state, const QTemporaryDir& dir)
{
    GDALAllRegister();
    state.m_strProjectFolder = dir.path() + "/";
    QDir().mkpath(dir.filePath("dem"));
    if (!QFile::link(TestDataPath("pleiades-triplet/dsm.tif"), dir.filePath("dem/dsm.tif")) &&
        !QFile::copy(TestDataPath("pleiades-triplet/dsm.tif"), dir.filePath("dem/dsm.tif")))
        return false;
    if (!UseElevationFolder(dir, dir.filePath("dem")))
        return false;
    for (const char* name : {"img_01.tif", "img_02.tif", "img_03.tif"})
    {
        const QString sCopy = dir.filePath(name);
        if (!QFile::copy(TestDataPath(QString("pleiades-triplet/") + name), sCopy))
            return false;
        QFile::setPermissions(sCopy, QFile::ReadOwner | QFile::WriteOwner);
        CTRImage* pImage = CTRImage::Create(&state, sCopy);
        if (!pImage)
            return false;
        state.m_images.push_back(pImage);
    }
    return true;
}

/// The ground point seen at (col, row) of image 0 on the surface model.
inline ossimGpt GroundOfImage0(const CProjectState& state, double dCol, double dRow)
{
    ossimGpt g;
    state.m_images[0]->GetRpcModel()->lineSampleToWorld(ossimDpt(dCol, dRow), g);
    return g;
}
