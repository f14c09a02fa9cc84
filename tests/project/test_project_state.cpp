/*
 * Checks the CProjectState object from construction to destruction: the values it starts with, the
 * datum it keeps, the way it routes progress and cancellation, and what it frees at the end.
 * Progress calls go through state.Progress(), which hands back a default object until a sink is
 * installed, so callers need no null check. Ownership is measured with subclasses whose
 * destructors raise one shared counter. The datum tests fill the static table of CPQProjection
 * first, because they look up records or the table size in it.
 */
#include "project/ProjectState.h"

#include "geometry/PQProjection.h"
#include "project/GroundPt.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"

#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Shared by the three counting records below. It is never reset on its own, so a test that reads
// it must set it to zero first.
int g_nDeleted = 0;

// The destructor overrides a virtual one, so the count also rises when the record is deleted
// through a CTRPoint pointer, which is how the state holds it.
struct CountedPoint : CTRPoint
{
    ~CountedPoint() override { ++g_nDeleted; }
};
struct CountedGroundPt : CGroundPt
{
    ~CountedGroundPt() override { ++g_nDeleted; }
};
struct CountedImage : CTRImage
{
    CountedImage() : CTRImage(nullptr) {}
    ~CountedImage() override { ++g_nDeleted; }
};

// Turns each call into a line of text, so one vector comparison checks the calls, their arguments
// and their order together. IsCanceled is left to the base class.
class CRecordingSink : public CProgressSink
{
public:
    void SetRange(int a, int b) override { calls.push_back("range " + std::to_string(a) + " " + std::to_string(b)); }
    void SetPos(int n) override { calls.push_back("pos " + std::to_string(n)); }
    void ResetTimer() override { calls.push_back("reset"); }
    void SetOperationText(const QString& s) override { calls.push_back("text " + s.toStdString()); }
    std::vector<std::string> calls;
};
}

TEST(CProjectState, StartsWithNoProjectAndTheUndefinedDatum)
{
    CPQProjection::FillDatumTable();
    const CProjectState state;
    EXPECT_TRUE(state.GetProjectFolder().isEmpty());
    EXPECT_TRUE(state.GetProjectName().isEmpty());
    EXPECT_TRUE(state.m_strProjectFile.isEmpty());
    EXPECT_EQ(state.GetProjectionType(), -1);
    EXPECT_EQ(state.GetZone(), 0);
    EXPECT_EQ(state.GetUnits(), 0);
    EXPECT_TRUE(state.GetUserWkt().isEmpty());
    EXPECT_EQ(state.m_nUserEpsg, 0);
    // Code -1 together with the name "Non Definito" marks that no datum has been chosen.
    const EPSGDatum datum = state.GetDatum();
    EXPECT_EQ(datum.code, -1);
    EXPECT_STREQ(datum.name, "Non Definito");
    EXPECT_STREQ(datum.abbreviation, "Non Definito");
    EXPECT_EQ(state.m_nProjectVersion, 105);
    EXPECT_EQ(state.m_nLoadedVersion, 0);
    EXPECT_EQ(state.m_settings.m_nTemplateSize, CZelTrovikSettings().m_nTemplateSize);
    EXPECT_EQ(state.m_nBandCount, 0);
    EXPECT_EQ(state.m_nScalarType, 0);
    EXPECT_EQ(state.m_bAbort, 0);
    EXPECT_EQ(state.m_bImagesChanged, 0);
    EXPECT_EQ(state.m_pWgs84ToProject, nullptr);
    EXPECT_EQ(state.m_pProjectToWgs84, nullptr);
    EXPECT_TRUE(state.m_images.empty() && state.m_tiePoints.empty() && state.m_mapGcp.empty() &&
                state.m_mapCheckPoints.empty() && state.m_mapThumbnailImages.empty());
    // Compares addresses: the state points at the shared static table and holds no copy of its
    // own. The assertion comes before the size check because that dereferences the pointer.
    ASSERT_EQ(state.m_pDatumTable, &CPQProjection::DatumTable());
    EXPECT_EQ(state.m_pDatumTable->size(), static_cast<std::size_t>(CPQProjection::DatumCount));
}

TEST(CProjectState, SetDatumCopiesTheWholeRecord)
{
    CPQProjection::FillDatumTable();
    CProjectState state;
    EPSGDatum datum = CPQProjection::FindDatumByCode(6326);
    ASSERT_EQ(datum.code, 6326);
    state.SetDatum(datum);
    // Alters only the local record after it was handed over. If the state kept a reference to it,
    // the name read back below would change too.
    std::strcpy(datum.name, "changed afterwards");
    const EPSGDatum got = state.GetDatum();
    EXPECT_EQ(got.code, 6326);
    EXPECT_EQ(got.common, CPQProjection::FindDatumByCode(6326).common);
    EXPECT_STREQ(got.name, CPQProjection::FindDatumByCode(6326).name);
    EXPECT_STREQ(got.abbreviation, CPQProjection::FindDatumByCode(6326).abbreviation);
}

TEST(CProjectState, ProgressGoesToTheInstalledSinkAndNowhereByDefault)
{
    CProjectState state;
    ASSERT_NE(state.Progress(), nullptr);
    state.Progress()->SetRange(0, 10); // reports nowhere, harmlessly
    CRecordingSink sink;
    state.SetProgressSink(&sink);
    state.Progress()->SetOperationText("Reading");
    state.Progress()->SetRange(0, 3);
    state.Progress()->ResetTimer();
    state.Progress()->SetPos(2);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"text Reading", "range 0 3", "reset", "pos 2"}));
    // Null brings the default object back instead of leaving Progress() null. The SetPos that
    // follows must not reach the old sink, so its list stays at four entries.
    state.SetProgressSink(nullptr);
    ASSERT_NE(state.Progress(), nullptr);
    state.Progress()->SetPos(1);
    EXPECT_EQ(sink.calls.size(), 4u);
}

TEST(CProjectState, ProgressIsCanceledByTheAbortFlagOrTheSink)
{
    struct CStopSink : CRecordingSink
    {
        bool bStop = false;
        bool IsCanceled() const override { return bStop; }
    };
    CProjectState state;
    EXPECT_FALSE(state.Progress()->IsCanceled());
    // With no sink installed, the abort flag alone decides, and clearing it lifts the cancellation
    // again.
    state.m_bAbort = 1;
    EXPECT_TRUE(state.Progress()->IsCanceled());
    state.m_bAbort = 0;
    CStopSink sink;
    state.SetProgressSink(&sink);
    EXPECT_FALSE(state.Progress()->IsCanceled());
    sink.bStop = true;
    EXPECT_TRUE(state.Progress()->IsCanceled());
    // The sink is declared after the state and so is destroyed before it. Taking it out here keeps
    // the state from holding a dangling pointer during its own destruction.
    state.SetProgressSink(nullptr);
}

TEST(CProjectState, DestructorFreesEveryOwnedRecord)
{
    g_nDeleted = 0;
    {
        // The inner scope runs the destructor before the counter is read.
        CProjectState state;
        state.m_images = {new CountedImage, new CountedImage};
        state.m_tiePoints = {new CountedPoint, new CountedPoint, new CountedPoint};
        state.m_mapGcp["G1"] = new CountedGroundPt;
        state.m_mapCheckPoints["C1"] = new CountedGroundPt;
        state.m_mapCheckPoints["c1"] = new CountedGroundPt; // names compare exactly
        state.m_mapThumbnailImages[90000000] = state.m_images[0]; // not owning
        OGRSpatialReference wgs84, utm;
        wgs84.importFromEPSG(4326);
        utm.importFromEPSG(32631);
        // The transformations have no counting destructor, so they do not add to the total below.
        state.m_pWgs84ToProject = OGRCreateCoordinateTransformation(&wgs84, &utm);
        state.m_pProjectToWgs84 = OGRCreateCoordinateTransformation(&utm, &wgs84);
        ASSERT_NE(state.m_pWgs84ToProject, nullptr);
        ASSERT_EQ(state.m_mapCheckPoints.size(), 2u);
    }
    // Two images, three points, one control point and two check points make 8. The thumbnail entry
    // repeats the first image, so freeing it through that map as well would delete the same object
    // twice.
    EXPECT_EQ(g_nDeleted, 8);
}
