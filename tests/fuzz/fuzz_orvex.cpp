// Project files (.orvex, the whole file) through CProjectState::OpenProject. A project that
// opens is saved as version 105; the saved project opens again and saves the same bytes.
#include "FuzzSupport.h"

#include "geometry/PQProjection.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"

#include <QDir>
#include <QGuiApplication>

namespace
{

/// The project file of a state whose images are records only (their files do not exist).
QByteArray SavedProject(CProjectState& state, int nVersion)
{
    const QString sFile = FuzzPath("seed/seed.orvex");
    QDir().mkpath(FuzzPath("seed"));
    state.m_strProjectFolder = FuzzPath("seed") + '/';
    state.m_strProjectFile = sFile;
    return state.SaveProject(sFile, nVersion) ? FuzzRead(sFile) : QByteArray();
}

void WriteSeeds(const QString& sFolder)
{
    CProjectState state;
    state.m_nProjectionType = 1;
    state.SetDatum(CProjectState::FindDatumByName("World Geodetic System 1984"));
    state.m_nZone = 31;
    state.m_nBandCount = 1;
    state.m_vecBandNames = state.m_vecDisplayBands = state.m_vecSelectedBands = {"P"};
    auto* pImage = new CTRImage(&state);
    pImage->m_strPath = "/nonexistent/scene_p_1.tif";
    pImage->m_nWidth = 300;
    pImage->m_nHeight = 200;
    pImage->m_nBandCount = 1;
    pImage->m_dGsd = 0.7;
    pImage->m_vecBandNames = pImage->m_vecDisplayBands = pImage->m_vecMatchingBands = {"P"};
    pImage->m_rect = ossimIrect(0, 0, 299, 199);
    state.m_images.push_back(pImage);
    for (int nVersion : {102, 103, 105})
        FuzzSeed(sFolder, QStringLiteral("v%1.orvex").arg(nVersion), SavedProject(state, nVersion));
    state.m_strUserWkt = "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                         "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
    state.m_nProjectionType = 10;
    FuzzSeed(sFolder, "wkt.orvex", SavedProject(state, 105));
}

/// Opens the project file holding these bytes in a folder of its own; its saved form when it
/// opened and saved, else empty.
QByteArray OpenAndSave(CProjectState& state, const QByteArray& bytes, const QString& sName, bool& bOpened)
{
    QDir().mkpath(FuzzPath(sName));
    const QString sFile = FuzzWrite(sName + '/' + sName + ".orvex", bytes);
    bOpened = state.OpenProject(sFile) == 1;
    if (!bOpened)
        return QByteArray();
    if (!state.SaveProject(sFile, CProjectState::ProjectVersion))
        FuzzFinding("a project that opened cannot be saved");
    return FuzzRead(sFile);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The ground-point entities an open creates take their cursor and colours from the GUI; it
    // gets no arguments of libFuzzer's.
    static int argc = 1;
    static char name[] = "fuzz_orvex";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    CPQProjection::FillDatumTable();
    FuzzInitialize(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    bool bOpened = false;
    CProjectState state;
    const QByteArray saved =
        OpenAndSave(state, QByteArray(reinterpret_cast<const char*>(pData), qsizetype(nSize)), "in", bOpened);
    if (!bOpened)
        return 0;
    CProjectState again;
    const QByteArray savedAgain = OpenAndSave(again, saved, "again", bOpened);
    if (!bOpened)
        FuzzFinding("a project this program saved does not open");
    if (savedAgain != saved)
        FuzzFinding("a project changes through a save and an open");
    return 0;
}
