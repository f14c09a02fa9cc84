/*
 * Checks the intersection of viewing rays at two levels: image points of three RPC models are
 * turned back into a ground point, and bare ECEF rays are passed straight to the static
 * least-squares method. In the first case a ground point is projected into the three images and
 * must come back from those pixels; in the second the crossing point is known by construction.
 * Both also require that a call returning 0 leaves its output argument as it was. Errors are
 * judged in metres through one shared helper.
 */
#include "geometry/RPCIntersection.h"
#include "TripletModels.h"

#include <gtest/gtest.h>

#include <ossim/base/ossimEcefPoint.h>

#include <cmath>

namespace
{

// Converting both points to ECEF first puts latitude, longitude and height errors into one
// straight-line length in metres.
double DistanceMetres(const ossimGpt& a, const ossimGpt& b)
{
    const ossimEcefPoint pa(a), pb(b);
    return (pa - pb).length();
}

} // namespace

TEST(RPCIntersection, RaysOfTheTripletMeetAtTheGroundPoint)
{
    ossimRpcModel models[3];
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(LoadTripletModel(i + 1, models[i]));
        models[i].setImageSize(ossimDpt(1024, 1024)); // the crops, as their image handlers tell
    }
    ossimProjection* projections[3] = {&models[0], &models[1], &models[2]};
    // The object is built from pointers, so the models are declared before it and live until the
    // end of the test.
    CRPCIntersection intersection(3, projections);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> pixel(300.0, 700.0), height(100.0, 300.0);
    for (int k = 0; k < 20; ++k)
    {
        // Ground points in the crops' common area, at its heights.
        ossimGpt truth;
        models[0].lineSampleHeightToWorld(ossimDpt(pixel(rng), pixel(rng)), height(rng), truth);
        ASSERT_FALSE(truth.hasNans());
        Wml::Point2<double> pts[3];
        Wml::Point2<double>* table[3];
        for (int i = 0; i < 3; ++i)
        {
            ossimDpt ip;
            models[i].worldToLineSample(truth, ip);
            pts[i] = Wml::Point2<double>(ip.x, ip.y);
            table[i] = &pts[i];
        }
        Wml::Point3<double> result;
        ASSERT_EQ(intersection.Intersect(table, result), 1);
        // The result holds longitude in X, latitude in Y and height in Z, while ossimGpt takes
        // latitude first; hence the swapped arguments.
        EXPECT_LT(DistanceMetres(ossimGpt(result.Y(), result.X(), result.Z()), truth), 0.01);

        // Two images are enough; one is not, and the result is then untouched.
        table[1] = nullptr;
        ASSERT_EQ(intersection.Intersect(table, result), 1);
        EXPECT_LT(DistanceMetres(ossimGpt(result.Y(), result.X(), result.Z()), truth), 0.01);
        table[2] = nullptr;
        // The copy holds the two-image result, so the exact comparison below shows that the
        // failing call wrote nothing.
        const Wml::Point3<double> before = result;
        EXPECT_EQ(intersection.Intersect(table, result), 0);
        EXPECT_EQ(result, before);
    }
    // An object of one model is empty.
    CRPCIntersection single(1, projections);
    EXPECT_EQ(single.GetModelCount(), 0);
    Wml::Point2<double> p(10, 10);
    Wml::Point2<double>* one[1] = {&p};
    Wml::Point3<double> r(1, 2, 3);
    EXPECT_EQ(single.Intersect(one, r), 0);
    EXPECT_EQ(intersection.Intersect(nullptr, r), 0);
    EXPECT_EQ(r, Wml::Point3<double>(1, 2, 3));
}

TEST(RPCIntersection, CrossingNearlyParallelAndParallelRays)
{
    // Two rays that cross exactly at a point 1 km above the ellipsoid.
    const ossimGpt truth(43.25, 5.5, 1000.0);
    const ossimEcefPoint c(truth);
    const ossimEcefVector d1(0.3, -0.2, 1.0), d2(-0.4, 0.1, 0.9);
    const double w[3] = {1.0, 1.0, 1.0};
    // Both rays head towards c. The first starts behind it along d1; the second starts 7000 d2
    // beyond it and has its direction reversed.
    const ossimEcefRay crossing[2] = {ossimEcefRay(c + d1 * -5000.0, d1), ossimEcefRay(c + d2 * 7000.0, d2 * -1.0)};
    ossimGpt result;
    ASSERT_EQ(CRPCIntersection::RayLeastSquaresIntersection(crossing, w, 2, result), 1);
    EXPECT_LT(DistanceMetres(result, truth), 1e-6);

    // Rays a few hundred kilometres long that meet at an angle of 1e-7 rad: no result.
    const ossimEcefVector e = d1.unitVector();
    // A unit vector at right angles to e: adding side * t to e tilts it by about t radians when t
    // is small.
    const ossimEcefVector side = e.cross(ossimEcefVector(0, 0, 1)).unitVector();
    const ossimEcefVector f = (e + side * 1e-7).unitVector();
    // The origins of the first two rays lie only 7e5 * 1e-7 = 0.07 m apart. The third lies on the
    // first ray's line, 100 km further on, so it adds no new direction.
    const ossimEcefRay nearlyParallel[3] = {ossimEcefRay(c + e * -7e5, e), ossimEcefRay(c + f * -7e5, f),
                                            ossimEcefRay(c + e * -6e5, e)};
    const ossimGpt untouched(1.0, 2.0, 3.0);
    // The result still holds the crossing found above; resetting it to known values makes a write
    // by a failing call visible.
    result = untouched;
    EXPECT_EQ(CRPCIntersection::RayLeastSquaresIntersection(nearlyParallel, w, 3, result), 0);
    EXPECT_EQ(result.lat, 1.0);
    // Exactly parallel, and too few rays.
    const ossimEcefRay parallel[2] = {ossimEcefRay(c, e), ossimEcefRay(c + side * 10.0, e)};
    EXPECT_EQ(CRPCIntersection::RayLeastSquaresIntersection(parallel, w, 2, result), 0);
    EXPECT_EQ(CRPCIntersection::RayLeastSquaresIntersection(crossing, w, 1, result), 0);
    EXPECT_EQ(CRPCIntersection::RayLeastSquaresIntersection(nullptr, w, 2, result), 0);
    EXPECT_EQ(result.lon, 2.0);

    // Views 0.05 rad apart still intersect.
    const ossimEcefVector g = (e + side * 0.05).unitVector();
    // At 0.05 rad the origins are about 35 km apart, against 0.07 m in the rejected case.
    const ossimEcefRay narrow[2] = {ossimEcefRay(c + e * -7e5, e), ossimEcefRay(c + g * -7e5, g)};
    ASSERT_EQ(CRPCIntersection::RayLeastSquaresIntersection(narrow, w, 2, result), 1);
    EXPECT_LT(DistanceMetres(result, truth), 1e-3);
}
