/*
 * Checks how CProjectState turns a projection type, a datum and a zone, or a user's own WKT or
 * EPSG code, into coordinate transformations and into lengths in degrees. The path runs from the
 * model's fields through BuildProjectionWkt to RebuildTransformations, which leaves a pair of
 * transformations, one per direction, and from there to the MetresToDegrees functions. The fields
 * are plain data, so a test that writes them directly has to rebuild before it transforms or
 * measures. Expected figures come from outside the program, which keeps an error from confirming
 * itself.
 */
#include "project/ProjectState.h"

#include "geometry/GeometryDefs.h"
#include "geometry/PQProjection.h"
#include "project/TRImage.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <functional>

#include <ossim/imaging/ossimImageGeometry.h>
#include <ossim/projection/ossimProjection.h>

#include <ogr_spatialref.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
// GoogleTest constructs this fixture anew for every test, so a system, an image list or a user
// code set in one test does not reach the next.
class CoordinateSystemTest : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite, so the datum table is filled before a test
    // looks up a datum by name.
    static void SetUpTestSuite() { CPQProjection::FillDatumTable(); }

    // Sets the model as the coordinate-system dialog does.
    void SetSystem(int nType, const char* pDatum, int nZone)
    {
        // Writes the three fields and stops there: the transformations still belong to the former
        // system until RebuildTransformations runs, and a user EPSG code set earlier stays in
        // place.
        m_state.m_nProjectionType = nType;
        m_state.SetDatum(CProjectState::FindDatumByName(QString::fromLatin1(pDatum)));
        m_state.m_nZone = nZone;
    }

    // Returns null both when the model has no WKT and when GDAL cannot parse it, so callers assert
    // the pointer before they use it.
    std::unique_ptr<OGRSpatialReference> ImportBuilt() const
    {
        const QString sWkt = m_state.BuildProjectionWkt();
        if (sWkt.isEmpty())
            return nullptr;
        auto pSrs = std::make_unique<OGRSpatialReference>();
        // The temporary UTF-8 buffer lives until the end of this full expression, which covers the
        // whole import call.
        if (pSrs->importFromWkt(sWkt.toUtf8().constData()) != OGRERR_NONE)
            return nullptr;
        return pSrs;
    }

    CProjectState m_state;
};

// A flat image-to-ground mapping, 1e-5 degree a pixel from (5.5 E, 43.3 N), with no ground point
// for the lower-right corner of a 1001 x 1001 image.
class CHoledProjection : public ossimProjection
{
public:
    CHoledProjection* dup() const override { return new CHoledProjection(*this); }
    // The ground-to-image direction is a constant; this projection is built for mapping corners to
    // the ground.
    void worldToLineSample(const ossimGpt&, ossimDpt& pt) const override { pt = ossimDpt(0.0, 0.0); }
    void lineSampleHeightToWorld(const ossimDpt& pt, const double& dHeight, ossimGpt& gpt) const override
    {
        // Both conditions must hold, so just one corner is lost: pixel (1000, 0) still maps to
        // 5.51 E, 43.3 N and pixel (0, 1000) to 5.5 E, 43.29 N.
        if (pt.x >= 1000.0 && pt.y >= 1000.0)
            gpt.makeNan();
        else
            gpt = ossimGpt(43.3 - pt.y * 1e-5, 5.5 + pt.x * 1e-5, dHeight);
    }
    void lineSampleToWorld(const ossimDpt& pt, ossimGpt& gpt) const override
    {
        // NaN stands for an unknown height; longitude and latitude do not depend on it, so the
        // corners come out the same either way.
        lineSampleHeightToWorld(pt, std::numeric_limits<double>::quiet_NaN(), gpt);
    }
    void imagingRay(const ossimDpt&, ossimEcefRay&) const override {}
    ossimDpt getMetersPerPixel() const override { return ossimDpt(1.0, 1.0); }
    bool saveState(ossimKeywordlist&, const char*) const override { return false; }
    bool loadState(const ossimKeywordlist&, const char*) override { return false; }
};
} // namespace

TEST_F(CoordinateSystemTest, TextsOfTypesUnitsAndDatums)
{
    // The index in this array is the type number used throughout these tests, for example 1 for
    // UTM and 5 for Geographic. The texts must match to the letter, so correcting a spelling here
    // or in the model alone breaks the round trip.
    const char* const names[] = {"None (Local Coordinate System)", "UTM", "Albers Equivalent",
                                 "Lambert Conical Conformal", "Transvers Mercator", "Geographic", "State Plane",
                                 "Belge Lambert 72", "Belgian Lambert 72", "French Lambert 93", "User WKT String",
                                 "User EPSG Code"};
    for (int nType = 0; nType < 12; ++nType)
    {
        EXPECT_EQ(CProjectState::ProjectionTypeToName(nType), names[nType]);
        EXPECT_EQ(CProjectState::ProjectionTypeFromName(names[nType]), nType);
    }
    // The first number on each side of the range 0 to 11.
    EXPECT_EQ(CProjectState::ProjectionTypeToName(-1), "Not Defined");
    EXPECT_EQ(CProjectState::ProjectionTypeToName(12), "Not Defined");
    // Names are matched with their case, and the text for an unknown type does not read back as a
    // type of its own but as -1.
    EXPECT_EQ(CProjectState::ProjectionTypeFromName("utm"), -1);
    EXPECT_EQ(CProjectState::ProjectionTypeFromName("Not Defined"), -1);

    EXPECT_EQ(CProjectState::UnitsToString(0), "Meters");
    EXPECT_EQ(CProjectState::UnitsToString(1), "Degrees");
    EXPECT_EQ(CProjectState::UnitsToString(2), "Not Defined");
    EXPECT_EQ(CProjectState::UnitsFromString("Meters"), 0);
    EXPECT_EQ(CProjectState::UnitsFromString("Degrees"), 1);
    EXPECT_EQ(CProjectState::UnitsFromString("meters"), -1);

    const EPSGDatum monteMario = CProjectState::FindDatumByName("Monte Mario");
    EXPECT_EQ(monteMario.code, 6265);
    EXPECT_EQ(CProjectState::DatumToString(monteMario), "Monte Mario");
    // A lookup that differs in case alone finds nothing and yields a datum with code -1, which has
    // its own text.
    const EPSGDatum undefined = CProjectState::FindDatumByName("monte mario");
    EXPECT_EQ(undefined.code, -1);
    EXPECT_EQ(CProjectState::DatumToString(undefined), "Non Definito");

    // The four-digit datum codes become the EPSG code 2000 lower, 6230 giving EPSG:4230. The small
    // numbers are mapped one by one, and the undefined datum -1 falls back to WGS84 instead of an
    // empty text.
    const std::pair<int, const char*> geogCs[] = {{-1, "WGS84"},     {6230, "EPSG:4230"}, {6326, "EPSG:4326"},
                                                  {13, "NAD27"},     {0, "EPSG:4201"},    {22, "WGS72"},
                                                  {23, "WGS84"},     {5, "WGS84"}};
    for (const auto& [nCode, pText] : geogCs)
        EXPECT_EQ(CProjectState::DatumCodeToGeogCs(nCode), pText) << nCode;
}

TEST_F(CoordinateSystemTest, ZoneTextsReadBackAsTheSameZone)
{
    // The letter decides the sign, not the number: "-5 N" gives 5, and after a number W counts
    // like S, so "5 W" gives -5. A number without a letter, or 61 with N, gives 0. Since 61 must
    // still survive the round trip below, ZoneToString has to write it in another form than "61
    // N".
    const std::pair<const char*, int> read[] = {{"32 N", 32}, {"32 S", -32}, {"61 N", 0},  {"32", 0},
                                                {"W", 361},   {"E", 362},    {"Not Defined", 0}, {"", 0},
                                                {"x N", 0},   {"-5 N", 5},   {"5 W", -5},  {"32N", 32}, {" 7 S", -7}};
    for (const auto& [pText, nZone] : read)
        EXPECT_EQ(CProjectState::ZoneFromString(pText), nZone) << pText;

    EXPECT_EQ(CProjectState::ZoneToString(31), "31 N");
    EXPECT_EQ(CProjectState::ZoneToString(-31), "31 S");
    EXPECT_EQ(CProjectState::ZoneToString(361), "W");
    EXPECT_EQ(CProjectState::ZoneToString(0), "Not Defined");
    // UTM, Transverse Mercator fuses and State Plane zone numbers all survive the project file.
    for (int nZone : {0, 1, 31, 60, -1, -60, 361, 362, 101, 401, 3301, 5400, 61, -61})
        EXPECT_EQ(CProjectState::ZoneFromString(CProjectState::ZoneToString(nZone)), nZone) << nZone;
}

TEST_F(CoordinateSystemTest, UserWktAndEpsgSetTheirTypeAndClearDatumAndZone)
{
    // Starts from a complete UTM system so that an ignored call shows as unchanged values.
    SetSystem(1, "World Geodetic System 1984", 31);
    // An empty WKT, like EPSG code 0 below, is ignored: type and zone keep their values.
    m_state.SetUserWkt(QString());
    EXPECT_EQ(m_state.m_nProjectionType, 1);
    m_state.SetUserEpsg(0);
    EXPECT_EQ(m_state.m_nProjectionType, 1);
    EXPECT_EQ(m_state.m_nZone, 31);

    // The setter does not parse its text: this is no valid WKT, yet the type becomes 10. Checking
    // is left to ImportUserWkt.
    m_state.SetUserWkt("GEOGCS[...]");
    EXPECT_EQ(m_state.m_nProjectionType, 10);
    EXPECT_EQ(m_state.m_datum.code, -1);
    EXPECT_EQ(m_state.m_nZone, 0);

    // Datum and zone were cleared just above; without setting them again the checks after
    // SetUserEpsg would pass even if it cleared nothing.
    SetSystem(1, "World Geodetic System 1984", 31);
    m_state.SetUserEpsg(32631);
    EXPECT_EQ(m_state.m_nProjectionType, 11);
    EXPECT_EQ(m_state.m_nUserEpsg, 32631);
    EXPECT_EQ(m_state.m_datum.code, -1);
    EXPECT_EQ(m_state.m_nZone, 0);
}

TEST_F(CoordinateSystemTest, WktOfEachSystem)
{
    // Zones 361 and 362 are the western and eastern Monte Mario fuses, written "W" and "E" as zone
    // texts.
    SetSystem(4, "Monte Mario", 361);
    auto pSrs = ImportBuilt();
    ASSERT_TRUE(pSrs);
    EXPECT_TRUE(pSrs->IsProjected());
    EXPECT_DOUBLE_EQ(pSrs->GetProjParm(SRS_PP_CENTRAL_MERIDIAN), 9.0);
    EXPECT_DOUBLE_EQ(pSrs->GetProjParm(SRS_PP_FALSE_EASTING), 1500000.0);
    EXPECT_DOUBLE_EQ(pSrs->GetProjParm(SRS_PP_SCALE_FACTOR), 0.9996);
    EXPECT_DOUBLE_EQ(pSrs->GetLinearUnits(), 1.0);
    // Three translations in metres, three rotations in arc-seconds and a scale difference in parts
    // per million, the order of TOWGS84 in WKT.
    double shift[7] = {};
    ASSERT_EQ(pSrs->GetTOWGS84(shift, 7), OGRERR_NONE);
    const double expected[7] = {-104.1, -49.1, -9.9, 0.971, -2.917, 0.714, -11.68};
    for (int i = 0; i < 7; ++i)
        EXPECT_DOUBLE_EQ(shift[i], expected[i]) << i;

    SetSystem(4, "Monte Mario", 362);
    pSrs = ImportBuilt();
    ASSERT_TRUE(pSrs);
    EXPECT_DOUBLE_EQ(pSrs->GetProjParm(SRS_PP_CENTRAL_MERIDIAN), 15.0);
    EXPECT_DOUBLE_EQ(pSrs->GetProjParm(SRS_PP_FALSE_EASTING), 2520000.0);

    SetSystem(1, "World Geodetic System 1984", -31);
    pSrs = ImportBuilt();
    ASSERT_TRUE(pSrs);
    // Starts as north, so the check for south proves that GetUTMZone wrote the flag from the
    // negative zone.
    int bNorth = 1;
    EXPECT_EQ(pSrs->GetUTMZone(&bNorth), 31);
    EXPECT_FALSE(bNorth);
    EXPECT_NE(pSrs->GetTOWGS84(shift, 7), OGRERR_NONE) << "only Monte Mario carries the shift";

    SetSystem(5, "European Datum 1950", 0);
    pSrs = ImportBuilt();
    ASSERT_TRUE(pSrs);
    EXPECT_TRUE(pSrs->IsGeographic());
    EXPECT_STREQ(pSrs->GetAuthorityCode("GEOGCS"), "4230");

    // These types stand for one fixed EPSG system each, so they must build without a datum or a
    // zone.
    const std::pair<int, const char*> fixed[] = {{7, "31300"}, {8, "31370"}, {9, "2154"}};
    for (const auto& [nType, pCode] : fixed)
    {
        SetSystem(nType, "", 0);
        pSrs = ImportBuilt();
        ASSERT_TRUE(pSrs) << nType;
        EXPECT_STREQ(pSrs->GetAuthorityCode(nullptr), pCode);
    }

    // Systems without a definition give no WKT.
    const std::pair<int, int> none[] = {{-1, 0}, {0, 0}, {2, 31}, {3, 31}, {4, 32}, {10, 0}, {11, 0}};
    // The datum is valid in each row, so it is the type, or its zone, that yields nothing. Types
    // 10 and 11 are empty because this test has set no user WKT or code.
    for (const auto& [nType, nZone] : none)
    {
        SetSystem(nType, "World Geodetic System 1984", nZone);
        EXPECT_TRUE(m_state.BuildProjectionWkt().isEmpty()) << nType << " zone " << nZone;
    }
}

// Reference figures: gdaltransform (GDAL 3.6.2, PROJ data of Debian 12), e.g.
//   echo "5.53 43.27" | gdaltransform -s_srs WGS84 -t_srs EPSG:32631 -output_xy
// The Monte Mario fuses against the PROJ strings
//   +proj=tmerc +lat_0=0 +lon_0=9 (15) +k=0.9996 +x_0=1500000 (2520000) +y_0=0 +ellps=intl
//   +towgs84=-104.1,-49.1,-9.9,0.971,-2.917,0.714,-11.68 +units=m
// (EPSG:3003 gives the same figures for the western fuse); State Plane 401 against EPSG:26941.
TEST_F(CoordinateSystemTest, TransformationsMatchGdaltransformWithinOneMillimetre)
{
    struct SCase
    {
        const char* pName;
        int nType;
        const char* pDatum;
        int nZone;
        // Read for type 11; the other rows leave it 0.
        int nEpsg;
        double dLon, dLat, dX, dY;
    };
    const SCase cases[] = {
        {"UTM 31N, triplet", 1, "World Geodetic System 1984", 31, 0, 5.53, 43.27, 705315.027776184, 4793906.70180212},
        {"UTM 31N, dsm centre", 1, "World Geodetic System 1984", 31, 0, 5.4428, 43.2617, 698265.240480425,
         4792774.2743732},
        {"UTM 31S", 1, "World Geodetic System 1984", -31, 0, 5.53, -20.0, 764717.57777596, 7786518.82942349},
        {"Monte Mario W", 4, "Monte Mario", 361, 0, 9.19, 45.4642, 1514881.49059415, 5034556.81244166},
        {"Monte Mario E", 4, "Monte Mario", 362, 0, 16.87, 41.12, 2676998.5822047, 4553770.9835021},
        {"State Plane 401 NAD83", 6, "North American Datum 1983", 401, 0, -123.1, 41.2, 1907741.89439979,
         707850.696322246},
        {"Belgian Lambert 72", 8, "", 0, 0, 4.35, 50.85, 148679.447377894, 171066.810329966},
        {"French Lambert 93", 9, "", 0, 0, 5.53, 43.27, 905485.986240239, 6244494.37860004},
        {"EPSG 3035", 11, "", 0, 3035, 5.53, 43.27, 3957360.63890523, 2251050.55240588},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pName);
        SetSystem(c.nType, c.pDatum, c.nZone);
        // Assigned directly because SetUserEpsg ignores 0 and would also change the type. It has
        // to precede the rebuild, which reads it.
        m_state.m_nUserEpsg = c.nEpsg;
        ASSERT_EQ(m_state.RebuildTransformations(), 1);
        ASSERT_TRUE(m_state.m_pWgs84ToProject && m_state.m_pProjectToWgs84);

        // Longitude goes in as x and latitude as y, and easting comes out as x. This holds for
        // EPSG:3035 too, although its official axis order puts northing first; a transformation
        // that followed the official order would fail here.
        double x = c.dLon, y = c.dLat;
        ASSERT_TRUE(m_state.m_pWgs84ToProject->Transform(1, &x, &y));
        EXPECT_NEAR(x, c.dX, 1e-3);
        EXPECT_NEAR(y, c.dY, 1e-3);

        // The way back starts from the reference figures, not from the result above, so opposite
        // errors in the two directions cannot cancel out.
        x = c.dX;
        y = c.dY;
        ASSERT_TRUE(m_state.m_pProjectToWgs84->Transform(1, &x, &y));
        EXPECT_NEAR(x, c.dLon, 1e-8); // 1e-8 degrees: about 1 mm
        EXPECT_NEAR(y, c.dLat, 1e-8);
    }

    // A user WKT (type 10) of the same system as the first case.
    OGRSpatialReference utm;
    ASSERT_EQ(utm.importFromEPSG(32631), OGRERR_NONE);
    char* pWkt = nullptr;
    // GDAL allocates this text and the caller releases it with CPLFree, after QString::fromUtf8
    // has made its own copy.
    ASSERT_EQ(utm.exportToWkt(&pWkt), OGRERR_NONE);
    QString sMessage;
    ASSERT_EQ(m_state.ImportUserWkt(QString::fromUtf8(pWkt), sMessage), 1);
    CPLFree(pWkt);
    EXPECT_EQ(m_state.m_nProjectionType, 10);
    ASSERT_EQ(m_state.RebuildTransformations(), 1);
    double x = 5.53, y = 43.27;
    ASSERT_TRUE(m_state.m_pWgs84ToProject->Transform(1, &x, &y));
    EXPECT_NEAR(x, 705315.027776184, 1e-3);
    EXPECT_NEAR(y, 4793906.70180212, 1e-3);
}

TEST_F(CoordinateSystemTest, BadEpsgCodeOrWktFailsAndLeavesNoTransformation)
{
    QString sMessage;
    // A successful import builds the transformations itself; no separate rebuild is called before
    // the pointer is checked.
    ASSERT_EQ(m_state.ImportUserEpsg(32631, sMessage), 1);
    EXPECT_TRUE(sMessage.isEmpty());
    EXPECT_EQ(m_state.m_nProjectionType, 11);
    ASSERT_TRUE(m_state.m_pWgs84ToProject);

    EXPECT_EQ(m_state.ImportUserEpsg(999999, sMessage), 0);
    EXPECT_EQ(sMessage, "Invalid EPSG code!");
    EXPECT_EQ(m_state.m_nUserEpsg, 32631) << "a refused code changes nothing";
    EXPECT_TRUE(m_state.m_pWgs84ToProject);

    EXPECT_EQ(m_state.ImportUserWkt("PROJCS[\"broken\",", sMessage), 0);
    EXPECT_EQ(sMessage, "Invalid WKT string!");
    // An empty text is refused with a message here, whereas SetUserWkt ignores it silently.
    EXPECT_EQ(m_state.ImportUserWkt(QString(), sMessage), 0);
    EXPECT_EQ(sMessage, "Invalid WKT string!");
    EXPECT_EQ(m_state.m_nProjectionType, 11);

    // A code stored in a project file that this machine's EPSG database lacks.
    m_state.m_nUserEpsg = 999999;
    EXPECT_TRUE(m_state.BuildProjectionWkt().isEmpty());
    // A failed rebuild must also drop the transformations left from EPSG:32631, or coordinates
    // would go on being converted in a system the project no longer names.
    EXPECT_EQ(m_state.RebuildTransformations(), 0);
    EXPECT_FALSE(m_state.m_pWgs84ToProject);
    EXPECT_FALSE(m_state.m_pProjectToWgs84);
    EXPECT_EQ(m_state.MetresToDegreesAt(5.53, 43.27, 100.0), NOT_MEASURED);
}

TEST_F(CoordinateSystemTest, MetresToDegreesAtTheBlockCentre)
{
    // gdaltransform: (5.53, 43.27) -> UTM 31N (705315.027776184, 4793906.70180212); X -/+ 50 m back
    // to (5.52938446274315, 43.2700136210315) and (5.53061553682681, 43.2699863756597).
    const double dExpected = 0.001231375535628222;
    // The expected value is the straight-line distance in degrees between the two points:
    // 0.0012310741 in longitude and 0.0000272454 in latitude, which gives 0.0012313755. The small
    // latitude part is there because grid east is not true east away from the zone's central
    // meridian.
    SetSystem(1, "World Geodetic System 1984", 31);
    ASSERT_EQ(m_state.RebuildTransformations(), 1);
    EXPECT_NEAR(m_state.MetresToDegreesAt(5.53, 43.27, 100.0), dExpected, 1e-12);

    // A geographic project measures in the UTM zone of the centre, whatever its own transformations.
    SetSystem(5, "World Geodetic System 1984", 0);
    ASSERT_EQ(m_state.RebuildTransformations(), 1);
    EXPECT_NEAR(m_state.MetresToDegreesAt(5.53, 43.27, 100.0), dExpected, 1e-12);
    // On the equator at zone 31's central meridian a degree is about 111320 m, so 100 m is close
    // to 0.0009 degree.
    EXPECT_NEAR(m_state.MetresToDegreesAt(3.0, 0.0, 100.0), 0.0009, 0.00001);

    // Type 0 has no definition, hence no transformations to measure with.
    SetSystem(0, "", 0);
    m_state.RebuildTransformations();
    EXPECT_EQ(m_state.MetresToDegreesAt(5.53, 43.27, 100.0), NOT_MEASURED);
    EXPECT_FALSE(m_state.IsGeographic());

    // Any geographic system is, however it is given. Per axis, 100 m east spans the longitudes of
    // the points above; gdaltransform: Y -/+ 50 m back to latitudes 43.2695502064713 and
    // 43.2704497934867.
    OGRSpatialReference nad83;
    // Given as WKT, this system has type 10 and not 5, so IsGeographic cannot go by the type
    // number alone.
    ASSERT_EQ(nad83.importFromEPSG(4269), OGRERR_NONE);
    char* pWkt = nullptr;
    ASSERT_EQ(nad83.exportToWkt(&pWkt), OGRERR_NONE);
    const QString sNad83 = QString::fromUtf8(pWkt);
    CPLFree(pWkt);
    QString sMessage;
    const struct
    {
        const char* what;
        // Puts the shared model into the system and reports success; the entries run in order on
        // the same m_state, each replacing the system before it.
        std::function<bool()> set;
        bool bGeographic;
    } systems[] = {
        {"UTM by type", [&] { SetSystem(1, "World Geodetic System 1984", 31); return m_state.RebuildTransformations() == 1; }, false},
        {"geographic by type", [&] { SetSystem(5, "World Geodetic System 1984", 0); return m_state.RebuildTransformations() == 1; }, true},
        {"EPSG:4326", [&] { return m_state.ImportUserEpsg(4326, sMessage) == 1; }, true},
        {"EPSG:32631", [&] { return m_state.ImportUserEpsg(32631, sMessage) == 1; }, false},
        {"NAD83 by WKT", [&] { return m_state.ImportUserWkt(sNad83, sMessage) == 1; }, true},
    };
    for (const auto& system : systems)
    {
        SCOPED_TRACE(system.what);
        ASSERT_TRUE(system.set());
        EXPECT_EQ(m_state.IsGeographic(), system.bGeographic);
        // 1e-9 degree is about 0.1 mm on the ground.
        EXPECT_NEAR(m_state.MetresToDegreesAt(5.53, 43.27, 100.0), dExpected, 1e-9);
        double dEast = 0.0, dNorth = 0.0;
        ASSERT_TRUE(m_state.MetresToDegreesAt(5.53, 43.27, 100.0, dEast, dNorth));
        // The per-axis value leaves out the latitude part, so it is 0.00123107 and not the
        // 0.00123138 of the single-value overload. North is shorter, 0.00089959, because meridians
        // converge and a degree of longitude covers less ground.
        EXPECT_NEAR(dEast, 5.53061553682681 - 5.52938446274315, 1e-9);
        EXPECT_NEAR(dNorth, 43.2704497934867 - 43.2695502064713, 1e-9);
    }
}

TEST_F(CoordinateSystemTest, MetresToDegreesOverTheTripletImages)
{
    SetSystem(1, "World Geodetic System 1984", 31);
    ASSERT_EQ(m_state.RebuildTransformations(), 1);
    // Valid transformations are not enough: the block centre is taken from the images.
    EXPECT_EQ(m_state.MetresToDegrees(100.0), NOT_MEASURED) << "no image";

    for (int i = 1; i <= 3; ++i)
    {
        CTRImage* pImage = CTRImage::Create(&m_state, TestDataPath(QStringLiteral("pleiades-triplet/img_0%1.tif").arg(i)));
        ASSERT_TRUE(pImage);
        m_state.m_images.push_back(pImage);
    }
    // The block lies near 43.26 N, 5.44 E: 100 m east is 100 / (111320 m cos 43.26 deg) of a degree.
    const double dUtm = m_state.MetresToDegrees(100.0);
    EXPECT_NEAR(dUtm, 0.001233, 0.000005);

    // The image list is kept; the project's system alone changes, so both measurements use the
    // same centre.
    SetSystem(5, "World Geodetic System 1984", 0);
    ASSERT_EQ(m_state.RebuildTransformations(), 1);
    EXPECT_NEAR(m_state.MetresToDegrees(100.0), dUtm, 1e-12) << "measured in the centre's UTM zone, 31";
}

TEST_F(CoordinateSystemTest, MetresToDegreesCountsEveryCornerThatHasAGroundPoint)
{
    SetSystem(1, "World Geodetic System 1984", 31);
    ASSERT_EQ(m_state.RebuildTransformations(), 1);

    auto* pHoled = new CTRImage(&m_state);
    pHoled->m_pGeometry = new ossimImageGeometry(new CHoledProjection);
    // With 1001 pixels a side the last pixel is 1000 in both directions, exactly where the
    // projection has no ground point.
    pHoled->m_pGeometry->setImageSize(ossimIpt(1001, 1001));
    m_state.m_images.push_back(pHoled);
    // A geometry without a projection has no corners; it must not pull the centre to (0, 0).
    auto* pEmpty = new CTRImage(&m_state);
    pEmpty->m_pGeometry = new ossimImageGeometry;
    m_state.m_images.push_back(pEmpty);

    // Centre of the three corners upper left, upper right and lower left.
    const double dLon = 5.5 + 0.01 / 3.0;
    // The mean of the three corners is 5.503333 E, 43.296667 N; the middle of the full square
    // would be 5.505 E, 43.295 N.
    const double dLat = 43.3 - 0.01 / 3.0;
    const double dExpected = m_state.MetresToDegreesAt(dLon, dLat, 100.0);
    // Without this, a failure on both sides would compare equal and pass.
    ASSERT_NE(dExpected, NOT_MEASURED);
    // The tolerance is tight enough to tell the two centres apart: the shift in latitude alone
    // changes the result by some 3e-8.
    EXPECT_NEAR(m_state.MetresToDegrees(100.0), dExpected, 1e-12);
}
