/*
 * Checks linear systems, 3 x 3 matrices, point-in-polygon tests and bounding boxes on inputs small
 * enough to work out by hand. Solutions and products with an inverse are compared within 1e-12.
 * Outputs that a call must leave alone are preset to marker values and compared exactly.
 */
#include "wml/WmlContBox2.h"
#include "wml/WmlContPointInPolygon2.h"
#include "wml/WmlLinearSystem.h"
#include "wml/WmlMatrix3.h"

#include <gtest/gtest.h>

using namespace Wml;

namespace
{

GMatrix<double> MakeMatrix(int rows, int cols, std::initializer_list<double> values)
{
    GMatrix<double> m(rows, cols);
    int k = 0;
    for (double v : values)
    {
        // Values run row by row: with 3 columns, k = 5 lands in (1, 2). More than rows * cols
        // values would push the row index past the matrix.
        m(k / cols, k % cols) = v;
        ++k;
    }
    return m;
}

} // namespace

TEST(WmlLinearSystem, SolvesAndInvertsARegularSystem)
{
    const GMatrix<double> A = MakeMatrix(3, 3, {2, 1, -1, -3, -1, 2, -2, 1, 2});
    GVector<double> b(3);
    b[0] = 8; b[1] = -11; b[2] = -3;
    GVector<double> x;
    ASSERT_TRUE(LinearSystem<double>::Solve(A, b, x));
    ASSERT_EQ(x.GetSize(), 3);
    EXPECT_NEAR(x[0], 2.0, 1e-12);
    EXPECT_NEAR(x[1], 3.0, 1e-12);
    EXPECT_NEAR(x[2], -1.0, 1e-12);

    GMatrix<double> inv;
    ASSERT_TRUE(LinearSystem<double>::Inverse(A, inv));
    const GMatrix<double> I = A * inv;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(I(r, c), r == c ? 1.0 : 0.0, 1e-12);
}

TEST(WmlLinearSystem, ReportsSingularAndMalformedSystemsAndLeavesOutputs)
{
    struct Case { const char* name; GMatrix<double> A; };
    // In the rank 2 case the first and third rows add up to twice the second, but the decimals
    // have no exact binary form, so elimination can end on a tiny pivot instead of zero. Solve
    // must still report failure.
    const Case cases[] = {
        {"identical rows", MakeMatrix(2, 2, {3.7, 1.1, 3.7, 1.1})},
        {"rank 2 of 3 with rounding", MakeMatrix(3, 3, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9})},
        {"zero matrix", GMatrix<double>(2, 2)},
        {"not square", GMatrix<double>(2, 3)},
        {"empty", GMatrix<double>()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GVector<double> b(c.A.GetRows());
        // No case has exactly one row, so a size of 1 and the value 42 show that a failed call
        // neither resized nor wrote x.
        GVector<double> x(1);
        x[0] = 42.0;
        EXPECT_FALSE(LinearSystem<double>::Solve(c.A, b, x));
        EXPECT_EQ(x.GetSize(), 1);
        EXPECT_EQ(x[0], 42.0);
        GMatrix<double> inv(1, 1);
        EXPECT_FALSE(LinearSystem<double>::Inverse(c.A, inv));
        EXPECT_EQ(inv.GetRows(), 1);
    }
}

TEST(WmlMatrix3, InverseAndSingularMatrix)
{
    const Matrix3<double> m(4, 7, 2, 3, 6, 1, 2, 5, 3);
    const Matrix3<double> p = m * m.Inverse();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p(r, c), r == c ? 1.0 : 0.0, 1e-12);
    EXPECT_NEAR(m.Determinant(), 9.0, 1e-12);
    // The second row is twice the first; a singular matrix gives the zero matrix.
    EXPECT_EQ(Matrix3<double>(1, 2, 3, 2, 4, 6, 0, 0, 1).Inverse(), Matrix3<double>::Zero());

    const Vector3<double> v = m * Vector3<double>(1, 0, -1);
    EXPECT_EQ(v, Vector3<double>(2, 2, -1));
}

TEST(WmlPointInPolygon, InteriorExteriorAndEdges)
{
    // An L shape (concave), listed clockwise; the rule must not depend on orientation.
    const Point2<double> shape[] = {{0, 0}, {0, 10}, {4, 10}, {4, 4}, {10, 4}, {10, 0}};
    Point2<double> reversed[6];
    for (int i = 0; i < 6; ++i)
        reversed[i] = shape[5 - i];
    struct Case { Point2<double> p; bool inside; };
    // Points on a left or bottom edge count as inside, those on a right or top edge as outside.
    const Case cases[] = {
        {{2, 8}, true},   {{8, 2}, true},   {{8, 8}, false},  {{-1, 5}, false},
        {{0, 5}, true},   // left edge
        {{5, 0}, true},   // bottom edge
        {{10, 2}, false}, // right edge
        {{2, 10}, false}, // top edge
        {{4, 7}, false},  // right edge of the upper arm
        {{7, 4}, false},  // top edge of the lower arm
        {{0, 0}, true},   {{10, 4}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "(" << c.p.X() << ", " << c.p.Y() << ")");
        EXPECT_EQ(PointInPolygon(6, shape, c.p), c.inside);
        EXPECT_EQ(PointInPolygon(6, reversed, c.p), c.inside);
    }
    // (1, 1) lies inside the full L, so false comes from the zero count.
    EXPECT_FALSE(PointInPolygon(0, shape, Point2<double>(1, 1)));
}

TEST(WmlContAlignedBox, BoxOfPointsAndNoPoint)
{
    const Point2<double> pts[] = {{3, -1}, {-2, 5}, {7, 2}, {0, -4}};
    // 99 exceeds every coordinate, so mx ending at (7, 5) shows that old values are replaced, not
    // grown.
    Point2<double> mn(99, 99), mx(99, 99);
    ContAlignedBox(0, pts, mn, mx);
    EXPECT_EQ(mn, Point2<double>(99, 99));
    ContAlignedBox(4, pts, mn, mx);
    EXPECT_EQ(mn, Point2<double>(-2, -4));
    EXPECT_EQ(mx, Point2<double>(7, 5));
}
