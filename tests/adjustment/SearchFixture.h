#pragma once

// A project over the real image triplet for the tie-point search tests: the three images copied
// into a temporary project folder, UTM 31 N, dem_msl.tif as the external DEM, footprints in a
// drawing of their own, and a progress bar that can ask the search to stop at a given position.

#include "geometry/Pgon.h"
#include "project/ProgressSink.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "support/TestData.h"

#include "cad/cad.h"

#include <ossim/base/ossimGpt.h>
#include <ossim/imaging/ossimImageGeometry.h>

#include <ogr_spatialref.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

/// A progress bar that records the last range and calls a hook at every position.
class CRecordingBar : public CProgressSink
{
public:
    void SetRange(int nLower, int nUpper) override
    {
        m_nLower = nLower;
        m_nUpper = nUpper;
        ++m_nRanges;
    }
    void SetPos(int nPos) override
    {
        if (m_onPos)
            m_onPos(m_nRanges, m_nUpper, nPos);
    }
    void ResetTimer() override {}
    void SetOperationText(const QString&) override {}

    /// (number of ranges set so far, upper end of the current range, position)
    std::function<void(int, int, int)> m_onPos;
    int m_nLower = 0;
    int m_nUpper = 0;
    int m_nRanges = 0;
};

class CTripletProject
{
public:
    /// Builds the project with a tie-point spacing of dSpacing metres and sDem (by default the
    /// data's dem_msl.tif) as the external DEM; ok() tells whether every step worked.
    explicit CTripletProject(double dSpacing = 25.0, const QString& sDemFile = QString())
        : CTripletProject(dSpacing, sDemFile, QStringList())
    {
    }
    /// As above over the images `images` where they lie (not copied); the triplet's when empty;
    /// in the system that setSystem gives the project (UTM 31 N when empty).
    CTripletProject(double dSpacing, const QString& sDemFile, const QStringList& images,
                    const std::function<bool(CProjectState&)>& setSystem = {})
    {
        m_state.m_strProjectFolder = QDir(m_dir.path()).filePath("project") + "/";
        m_state.m_strProjectName = "triplet";
        const QString sImages = QDir(m_dir.path()).filePath("images");
        const QString sDem = QDir(m_dir.path()).filePath("dem");
        if (!m_dir.isValid() || !QDir().mkpath(m_state.m_strProjectFolder) || !QDir().mkpath(sImages) ||
            !QDir().mkpath(sDem) ||
            !QFile::copy(sDemFile.isEmpty() ? TestDataPath("pleiades-triplet/dem_msl.tif") : sDemFile,
                         QDir(sDem).filePath("dem_msl.tif")))
            return;
        QString sMessage;
        if (setSystem ? !setSystem(m_state) : !m_state.ImportUserEpsg(32631, sMessage))
            return;
        m_state.m_settings.m_dTiePointSpacing = dSpacing;
        m_state.m_strExternalDemFolder = sDem;
        const QString sPrefs = QDir(m_dir.path()).filePath("prefs.txt");
        m_state.WriteOssimPreferences(sPrefs);
        m_state.InitializeOssim(sPrefs);
        m_hOverview = CadCreate();
        const int nImages = images.isEmpty() ? 3 : static_cast<int>(images.size());
        for (int i = 1; i <= nImages; ++i)
        {
            QString sPath = QDir(sImages).filePath(QString("img_0%1.tif").arg(i));
            if (!images.isEmpty())
                sPath = images[i - 1];
            else if (!QFile::copy(TestDataPath(QString("pleiades-triplet/img_0%1.tif").arg(i)), sPath))
                return;
            CTRImage* pImage = CTRImage::Create(&m_state, sPath);
            if (!pImage || !AddFootprint(*pImage))
            {
                delete pImage;
                return;
            }
            m_state.m_images.push_back(pImage);
        }
        m_bOk = true;
    }
    ~CTripletProject() { CadDelete(m_hOverview); }
    bool ok() const { return m_bOk; }

    QString Folder() const { return m_state.m_strProjectFolder; }
    QByteArray ReadFile(const QString& sName) const
    {
        QFile f(Folder() + sName);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    /// The union of the used footprints, as the search builds it.
    CPgon FootprintUnion() const
    {
        CPgon all;
        for (const CTRImage* pImage : m_state.m_images)
        {
            if (!pImage->m_bUse)
                continue;
            std::vector<CPgon::Point2> contour;
            for (int v = 0; v < CadPlineGetNumVers(pImage->m_hFootprint); ++v)
            {
                double x = 0.0, y = 0.0, z = 0.0;
                CadPlineGetVer(pImage->m_hFootprint, v, &x, &y, &z);
                contour.emplace_back(x, y);
            }
            CPgon one;
            one.AddContour(contour.data(), static_cast<int>(contour.size()));
            all = all | one;
        }
        return all;
    }
    /// The image's corners on the ground, in project coordinates, as its footprint polyline.
    bool AddFootprint(CTRImage& image)
    {
        ossimGpt corners[4];
        if (!image.m_pGeometry || !image.m_pGeometry->getCornerGpts(corners[0], corners[1], corners[2], corners[3]))
            return false;
        CadClearVertices();
        for (const ossimGpt& g : corners)
        {
            double x = g.lon, y = g.lat;
            if (!m_state.m_pWgs84ToProject->Transform(1, &x, &y))
                return false;
            CadAddVertex(x, y, 0.0);
        }
        image.m_hFootprint = CadAddPolyline(m_hOverview, 0, 1);
        return image.m_hFootprint != 0;
    }

    CProjectState m_state;
    VDWG m_hOverview = 0; ///< holds the footprints

private:
    QTemporaryDir m_dir;
    bool m_bOk = false;
};
