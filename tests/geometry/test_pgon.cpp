/*
 * Checks CPgon, a polygon made of several contours, each with a hole flag. Small helpers build
 * squares and rings whose areas and boxes can be worked out by hand, and the tests run these
 * through the boolean operators, point tests, comparison, copying, contour extraction and text
 * files. Contours are addressed by index, and bad indices, unreadable files and unrepresentable
 * vertices must be reported without changing the caller's data. Extracted contours belong to the
 * caller, who must release them in the way that fits the form asked for.
 */
#include "geometry/Pgon.h"

#include "support/TestData.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using Point2 = Wml::Point2<double>;

namespace
{

std::vector<Point2> Square(double x0, double y0, double side)
{
    // The corners run counter-clockwise from the lower left one; the index tests below rely on
    // four vertices in this order.
    return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

CPgon Polygon(const std::vector<std::vector<Point2>>& contours, const std::vector<int>& holes = {})
{
    CPgon p;
    // holes may be shorter than contours: a contour without an entry becomes an outer one.
    for (std::size_t k = 0; k < contours.size(); ++k)
        p.AddContour(contours[k].data(), int(contours[k].size()), k < holes.size() ? holes[k] : 0);
    return p;
}

// Filled area: outer contours minus holes (GetArea() adds holes).
double FilledArea(const CPgon& p)
{
    double a = 0.0;
    // A contour's own area is positive even for a hole, so the sign has to come from the flag. The
    // ring used below gives 100 - 16 = 84.
    for (int c = 0; c < p.GetContourCount(); ++c)
        a += (p.IsHole(c) ? -1.0 : 1.0) * p.GetArea(c);
    return a;
}

void Box(const CPgon& p, Point2& mn, Point2& mx)
{
    // The box starts inside out so that the first contour replaces both corners; a polygon without
    // contours would leave it that way.
    mn = Point2(1e300, 1e300);
    mx = Point2(-1e300, -1e300);
    for (int c = 0; c < p.GetContourCount(); ++c)
    {
        Point2 a, b;
        // ASSERT_EQ returns from the function it stands in, which therefore has to be void; that
        // is why the corners come back through references.
        ASSERT_EQ(p.GetBoundingBox(c, a, b), 1);
        mn = Point2(std::min(mn.X(), a.X()), std::min(mn.Y(), a.Y()));
        mx = Point2(std::max(mx.X(), b.X()), std::max(mx.Y(), b.Y()));
    }
}

} // namespace

TEST(Pgon, BooleanOperationsGiveExactAreasAndBoxes)
{
    const CPgon a = Polygon({Square(0, 0, 10)});
    const CPgon b = Polygon({Square(5, 5, 10)});
    const CPgon far = Polygon({Square(20, 0, 2)});
    const CPgon ring = Polygon({Square(0, 0, 10), Square(3, 3, 4)}, {0, 1});
    struct Case
    {
        const char* name;
        CPgon result;
        int contours;
        double totalArea;  // GetArea(): holes added
        double filledArea; // holes taken away
        Point2 min, max;
    };
    // Square b overlaps a in [5,10]^2 = 25, of which the hole takes [5,7]^2 = 4. The ring of 84
    // therefore shares 21 with b and keeps 63 outside it, and the exclusive or fills 84 + 100 - 2
    // * 21 = 142. The remaining hole of 12 is missing from the filled area but added in the total,
    // hence 142 + 2 * 12.
    const Case cases[] = {
        {"union", a | b, 1, 175, 175, {0, 0}, {15, 15}},
        {"intersection", a & b, 1, 25, 25, {5, 5}, {10, 10}},
        {"difference", a - b, 1, 75, 75, {0, 0}, {10, 10}},
        {"difference reversed", b - a, 1, 75, 75, {5, 5}, {15, 15}},
        {"exclusive or", a ^ b, 2, 150, 150, {0, 0}, {15, 15}},
        {"disjoint union", a | far, 2, 104, 104, {0, 0}, {22, 10}},
        // The square [5,15]^2 covers a quarter of the hole [3,7]^2: an L-shaped hole of 12 stays.
        {"ring union square", ring | b, 2, 175 + 12, 175 - 12, {0, 0}, {15, 15}},
        {"ring intersection square", ring & b, 1, 21, 21, {5, 5}, {10, 10}},
        {"ring minus square", ring - b, 1, 63, 63, {0, 0}, {10, 10}},
        {"ring exclusive or square", ring ^ b, 3, 142 + 2 * 12, 142, {0, 0}, {15, 15}},
        {"ring alone", ring, 2, 116, 84, {0, 0}, {10, 10}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.GetContourCount(), c.contours);
        EXPECT_NEAR(c.result.GetArea(), c.totalArea, 1e-9);
        EXPECT_NEAR(FilledArea(c.result), c.filledArea, 1e-9);
        Point2 mn, mx;
        Box(c.result, mn, mx);
        // Exact comparison: with whole-number corners the operations must return the box without
        // rounding.
        EXPECT_EQ(mn, c.min);
        EXPECT_EQ(mx, c.max);
    }
    // Union of overlapping squares is less than the sum of the two.
    EXPECT_LT((a | b).GetArea(), a.GetArea() + b.GetArea());
}

TEST(Pgon, PointTests)
{
    const CPgon ring = Polygon({Square(0, 0, 10), Square(3, 3, 4)}, {0, 1});
    struct Case { Point2 p; int any; int outer; int hole; };
    // Each contour is half open, here [0,10) by [0,10), so a point on an edge shared by two
    // adjoining squares belongs to only one of them. The test without an index ignores hole flags.
    const Case cases[] = {
        {{1, 1}, 1, 1, 0},
        {{5, 5}, 1, 1, 1},    // in the hole: still inside the outer contour
        {{11, 5}, 0, 0, 0},
        {{0, 5}, 1, 1, 0},    // left edge
        {{5, 0}, 1, 1, 0},    // bottom edge
        {{10, 5}, 0, 0, 0},   // right edge
        {{5, 10}, 0, 0, 0},   // top edge
        {{3, 5}, 1, 1, 1},    // left edge of the hole
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.p.X() << ", " << c.p.Y());
        EXPECT_EQ(ring.PtInPolygon(c.p), c.any);
        EXPECT_EQ(ring.PtInPolygon(c.p.X(), c.p.Y()), c.any);
        EXPECT_EQ(ring.PtInPolygon(0, c.p), c.outer);
        EXPECT_EQ(ring.PtInPolygon(1, c.p.X(), c.p.Y()), c.hole);
    }
    // An index past the last contour counts as outside, as does any point for a polygon without
    // contours.
    EXPECT_EQ(ring.PtInPolygon(2, Point2(1, 1)), 0);
    EXPECT_EQ(CPgon().PtInPolygon(Point2(0, 0)), 0);
}

TEST(Pgon, EqualityContoursAndIndices)
{
    const std::vector<Point2> s = Square(0, 0, 10);
    const std::vector<Point2> rotated = {s[2], s[3], s[0], s[1]};
    // Equality does not depend on the vertex a contour starts from.
    EXPECT_TRUE(Polygon({s}) == Polygon({rotated}));
    EXPECT_TRUE(CPgon() == CPgon());
    EXPECT_TRUE(Polygon({s}) != Polygon({Square(0, 0, 10.1)}));
    // The same outline given twice is a different polygon, because the number of contours counts.
    EXPECT_TRUE(Polygon({s}) != Polygon({s, s}));

    CPgon p = Polygon({s, Square(20, 20, 1)});
    const Point2 untouched(-7, -7);
    Point2 mn = untouched, mx = untouched;
    EXPECT_EQ(p.GetBoundingBox(5, mn, mx), 0);
    p.GetContBox(-1, mn, mx);
    EXPECT_EQ(mn, untouched);
    EXPECT_EQ(mx, untouched);
    p.GetContBox(1, mn, mx);
    EXPECT_EQ(mn, Point2(20, 20));
    EXPECT_EQ(mx, Point2(21, 21));
    // A bad index gives -1 here, not the 0 that other methods answer.
    EXPECT_EQ(p.GetContourVerticesCount(2), -1);
    EXPECT_EQ(p.GetCenter(0), Point2(5, 5));

    // Copies are deep; assignment keeps hole flags.
    CPgon q = Polygon({s, Square(3, 3, 4)}, {0, 1});
    CPgon copy(q);
    q = p;
    // Both polygons have two contours, so the count alone would not reveal shared storage. The
    // hole flag does: after q = p, the second contour of q is no longer a hole, but that of the
    // copy still is.
    EXPECT_EQ(copy.GetContourCount(), 2);
    EXPECT_EQ(copy.IsHole(1), 1);
    EXPECT_EQ(q.GetContourVerticesCount(1), 4);
    EXPECT_EQ(q.GetCenter(1), Point2(20.5, 20.5));

    // Other vertex forms.
    const cv::Point ints[] = {{0, 0}, {4, 0}, {4, 4}};
    const cv::Point* contours[] = {ints};
    const int counts[] = {3};
    // A right triangle with legs of 4 has the area 4 * 4 / 2 = 8.
    EXPECT_DOUBLE_EQ(CPgon(contours, 1, counts).GetArea(), 8.0);
}

TEST(Pgon, GetContourCopiesAndRounds)
{
    const std::vector<Point2> tri = {{2.5, 3.5}, {-1.5, 0.5}, {7.25, 1.75}};
    CPgon p = Polygon({tri});
    // The pointer has to start as null, since a call replaces the array it already holds.
    cv::Point* ints = nullptr;
    int n = 0;
    ASSERT_EQ(p.GetContour(0, &ints, &n), 1);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(ints[0], cv::Point(2, 4));   // halves to even
    // 0.5 becomes 0 and not 1, which tells this rounding from one that moves halves away from
    // zero.
    EXPECT_EQ(ints[1], cv::Point(-2, 0));
    EXPECT_EQ(ints[2], cv::Point(7, 2));
    // A second call replaces the array held by the pointer.
    ASSERT_EQ(p.GetContour(0, &ints, &n), 1);
    delete[] ints;

    Point2* pts = nullptr;
    EXPECT_EQ(p.GetContour(1, &pts, &n), 0);
    EXPECT_EQ(pts, nullptr);
    ASSERT_EQ(p.GetContour(0, &pts, &n), 1);
    EXPECT_EQ(pts[2], tri[2]);
    delete[] pts;

    gpc_vertex_list list{0, nullptr};
    ASSERT_EQ(p.GetContour(0, &list), 1);
    EXPECT_EQ(list.num_vertices, 3);
    EXPECT_EQ(list.vertex[1].x, -1.5);
    // The vertex list is released with free, unlike the point arrays, which need delete[].
    std::free(list.vertex);
}

TEST(Pgon, ReadWriteRoundTripAndFailures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("fp.txt").toStdString();
    // 0.125 and 10.125 are exact in binary and short in decimal, so equality after the text round
    // trip can be demanded.
    const CPgon ring = Polygon({Square(0.125, 0, 10), Square(3, 3, 4)}, {0, 1});
    ASSERT_EQ(ring.Write(path, 1), 1);

    // The target starts with another contour, so a read that appended instead of replacing would
    // fail the comparison.
    CPgon back = Polygon({Square(0, 0, 1)});
    ASSERT_EQ(back.Read(path, 1), 1);
    EXPECT_TRUE(back == ring);
    EXPECT_EQ(back.IsHole(1), 1);

    // Unreadable or malformed files leave the polygon as it was; unwritable paths write nothing.
    EXPECT_EQ(back.Read(dir.filePath("missing.txt").toStdString(), 1), 0);
    FILE* f = std::fopen(dir.filePath("bad.txt").toLocal8Bit().constData(), "w");
    // The file announces one contour of four vertices, not a hole, but ends after the first
    // vertex.
    std::fputs("1\n4\n0\n0 0\n", f);
    std::fclose(f);
    EXPECT_EQ(back.Read(dir.filePath("bad.txt").toStdString(), 1), 0);
    EXPECT_TRUE(back == ring);
    EXPECT_EQ(ring.Write(dir.filePath("no/such/folder/fp.txt").toStdString(), 1), 0);
}

TEST(Pgon, VerticesOutsideTheIntegerRangeFailTheIntegerContourAndNonFiniteOnesTheRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&](const QByteArray& text) {
        const QString path = dir.filePath("p.txt");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        // The file object closes as the lambda returns, so the text is on disk before Read opens
        // it. Each call overwrites the same file.
        return path.toStdString();
    };

    // The kept input: byte 0 bit 0 reads hole flags; one contour with a vertex at x = 3e9.
    const QByteArray input = FuzzInput("pgon-int-overflow.bin");
    ASSERT_FALSE(input.isEmpty());
    CPgon p;
    ASSERT_EQ(p.Read(write(input.mid(1)), input[0] & 1), 1);
    cv::Point* ints = nullptr;
    // The value -1 shows that a refused extraction leaves the count alone as well as the pointer.
    int n = -1;
    EXPECT_EQ(p.GetContour(0, &ints, &n), 0);
    EXPECT_EQ(ints, nullptr);
    EXPECT_EQ(n, -1);
    Point2* pts = nullptr;
    ASSERT_EQ(p.GetContour(0, &pts, &n), 1); // the double form still holds it
    EXPECT_EQ(pts[0].X(), 3e9);
    delete[] pts;

    struct Case
    {
        const char* vertex;
        int read;     // Read's answer
        int integer;  // GetContour's integer answer after a successful read
    };
    // The range applies to the rounded value: 2147483647.4 rounds to the largest 32-bit integer
    // and passes, while 2147483647.6 rounds to one more and fails. Large finite values still load;
    // only nan and inf stop the read.
    const Case cases[] = {
        {"2147483647.4 -2147483648.4", 1, 1}, {"2147483647.6 0", 1, 0}, {"0 -2147483648.6", 1, 0},
        {"-3e9 0", 1, 0},  {"1e308 0", 1, 0},  {"nan 0", 0, 0}, {"0 inf", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vertex);
        CPgon q = Polygon({Square(0, 0, 1)});
        // The text holds one contour of one vertex and no hole line, which is why the flag
        // argument is 0.
        ASSERT_EQ(q.Read(write(QByteArray("1\n1\n") + c.vertex + "\n"), 0), c.read);
        if (!c.read)
        {
            EXPECT_EQ(q.GetContourVerticesCount(0), 4); // unchanged
            continue;
        }
        cv::Point* v = nullptr;
        EXPECT_EQ(q.GetContour(0, &v, &n), c.integer);
        // After a refused extraction v is still null, and delete[] on null does nothing.
        delete[] v;
    }
}
