#include "SyntheticBlock.h"

#include "adjustment/TrovikSolver.h"
#include "nertools/nertools.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

namespace
{
QString GoldenDir()
{
    return QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + "/golden/";
}

QByteArray ReadAll(const QString& sPath)
{
    QFile f(sPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// The report and the four check files of a small block, byte for byte (CR LF, C locale). The
// program's version is "@VERSION@" in the golden files; the elapsed time is fixed at 0.0 s.
// ZT_UPDATE_GOLDEN=1 rewrites the golden files from this run.
TEST(BundleReport, SmallBlockMatchesTheGoldenFiles)
{
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    synth::SOptions o;
    o.nTiePoints = 6;
    o.nControlPoints = 3;
    o.nCheckPoints = 2;
    synth::CBlock block(o);
    ASSERT_TRUE(block.Build());
    CProjectState& state = block.State();
    state.m_settings.m_nMinIterations = 1;
    state.m_settings.m_nMaxIterations = 3;
    state.m_settings.m_dInlierThreshold = 2.5;
    // A tie point whose ray leaves the surface is listed with no rays and no residual rows.
    state.m_tiePoints[5]->m_vecColl[0].m_pt = Wml::Point2<double>(-40000.0, -40000.0);
    CTrovikSolver solver(&state);
    solver.SetClock([] { return std::int64_t(0); });
    ASSERT_EQ(solver.Run(nullptr), 1);

    QString sVersion, sSecond;
    NVT_GetVersionInfo("ZelTrovik", sVersion, sSecond);
    const bool bUpdate = qEnvironmentVariableIsSet("ZT_UPDATE_GOLDEN");
    for (const char* ext : {".trvout", ".gcps3d", ".gcpsreport", ".tps3d", ".tpsreport"})
    {
        SCOPED_TRACE(ext);
        QByteArray actual = ReadAll(state.GetProjectFolder() + "Bundle/block" + ext);
        ASSERT_FALSE(actual.isEmpty());
        EXPECT_FALSE(actual.contains("\n\n")) << "a line end without CR";
        actual.replace(("v " + sVersion + " -").toUtf8(), "v @VERSION@ -");
        const QString sGolden = GoldenDir() + "small_block" + ext;
        if (bUpdate)
        {
            QFile f(sGolden);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(actual);
        }
        EXPECT_EQ(actual, ReadAll(sGolden));
    }
}
