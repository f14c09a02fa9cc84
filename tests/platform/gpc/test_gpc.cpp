/*
 * Compares the gpc polygon clipper and its text format with results worked out by hand. Inputs are
 * lists of contours held in a small owning wrapper, whose inner gpc_polygon goes to the C
 * functions by pointer. Clip results are judged by filled area, and mostly by contour and hole
 * counts too, so neither vertex order nor start vertex matters. The text tests go through
 * temporary files or a memory stream and look at return codes (1 for success, 0 for failure),
 * counts, hole flags and single vertices.
 */
#include "gpc/gpc.h"

#include "support/TestData.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// Polygon that frees itself; contours given as (x, y) lists with a hole flag.
struct Polygon
{
    // Zero contours and null arrays are the valid empty polygon, from which appending, clipping
    // and reading can all start.
    gpc_polygon p{0, nullptr, nullptr};
    Polygon() = default;
    Polygon(std::initializer_list<std::pair<std::vector<gpc_vertex>, int>> contours)
    {
        for (const auto& [vertices, hole] : contours)
        {
            // The list only borrows the caller's vertices, and these are temporaries that die soon
            // after the constructor returns. The wrapper therefore relies on gpc_add_contour
            // copying them. The cast is needed because gpc_vertex_list holds a non-const pointer.
            gpc_vertex_list list{static_cast<int>(vertices.size()), const_cast<gpc_vertex*>(vertices.data())};
            gpc_add_contour(&p, &list, hole);
        }
    }
    // Two wrappers with the same arrays would free them twice.
    Polygon(const Polygon&) = delete;
    ~Polygon() { gpc_free_polygon(&p); }
};

std::vector<gpc_vertex> Square(double x0, double y0, double side)
{
    return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

double ContourArea(const gpc_vertex_list& c)
{
    double a = 0.0;
    // Shoelace sum: j trails i and starts at the last vertex, so the closing edge is counted
    // first. For Square(0, 0, 10) the terms are 0, 0, 100 and 100, halved to 100. With no vertices
    // the loop does not run and the area is 0.
    for (int i = 0, j = c.num_vertices - 1; i < c.num_vertices; j = i++)
        a += c.vertex[j].x * c.vertex[i].y - c.vertex[i].x * c.vertex[j].y;
    // The sign depends on the winding direction, which must not matter here.
    return std::fabs(a) / 2.0;
}

// Filled area: outer contours count, holes are taken away.
double FilledArea(const gpc_polygon& p)
{
    double a = 0.0;
    for (int c = 0; c < p.num_contours; ++c)
        a += (p.hole[c] ? -1.0 : 1.0) * ContourArea(p.contour[c]);
    return a;
}

int HoleCount(const gpc_polygon& p)
{
    int n = 0;
    for (int c = 0; c < p.num_contours; ++c)
        n += p.hole[c] ? 1 : 0;
    return n;
}

} // namespace

TEST(GpcClip, BooleanOperationsGiveExactAreas)
{
    // A = [0,10]^2, B = [5,15]^2 overlap in [5,10]^2 (area 25).
    // Ring = [0,10]^2 with the hole [3,7]^2, given as two contours (hole flags are not needed
    // for the even-odd filling); C = [5,15]x[4,6] crosses the hole and the outer edge.
    const Polygon a{{Square(0, 0, 10), 0}};
    const Polygon b{{Square(5, 5, 10), 0}};
    const Polygon ring{{Square(0, 0, 10), 0}, {Square(3, 3, 4), 0}};
    const Polygon bigSquare{{Square(-5, -5, 30), 0}};
    const Polygon c{{{{5, 4}, {15, 4}, {15, 6}, {5, 6}}, 0}};
    const Polygon empty;
    // s and k are the first and second operand. The order matters for GPC_DIFF, which takes k away
    // from s.
    struct Case { const char* name; const gpc_polygon* s; const gpc_polygon* k; gpc_op op; double area; int contours; int holes; };
    // The ring covers 100 - 16 = 84. B meets it in 25 - 4 = 21, because [5,7]^2 of the overlap
    // lies in the hole. Big square minus ring leaves an outer contour, a hole and the 4 by 4
    // island inside it, so three contours and one hole. The bar meets only the ring's right wall,
    // 3 wide and 2 high; removing that opens the hole to the outside, so one contour without a
    // hole remains.
    const Case cases[] = {
        {"union", &a.p, &b.p, GPC_UNION, 175.0, 1, 0},
        {"intersection", &a.p, &b.p, GPC_INT, 25.0, 1, 0},
        {"difference", &a.p, &b.p, GPC_DIFF, 75.0, 1, 0},
        {"xor", &a.p, &b.p, GPC_XOR, 150.0, 2, 0},
        {"ring union square", &ring.p, &b.p, GPC_UNION, 84.0 + 100.0 - 21.0, 2, 1},
        {"ring inside big square", &bigSquare.p, &ring.p, GPC_DIFF, 900.0 - 84.0, 3, 1},
        {"ring intersection bar", &ring.p, &c.p, GPC_INT, 2.0 * 3.0, 1, 0},
        {"ring minus bar", &ring.p, &c.p, GPC_DIFF, 84.0 - 6.0, 1, 0},
        {"with an empty polygon", &a.p, &empty.p, GPC_UNION, 100.0, 1, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // A fresh result for each case, freed at the end of the turn.
        Polygon r;
        gpc_polygon_clip(k.op, k.s, k.k, &r.p);
        EXPECT_NEAR(FilledArea(r.p), k.area, 1e-9);
        EXPECT_EQ(r.p.num_contours, k.contours);
        EXPECT_EQ(HoleCount(r.p), k.holes);
    }
}

TEST(GpcClip, KeepsPrecisionOfMapCoordinates)
{
    // Footprints in UTM metres: large offsets, sub-millimetre detail.
    const double x0 = 6.9e5, y0 = 4.79e6;
    // The fractions are exact in binary, so the expected area, 500.0625 by 749.625, brings no
    // rounding of its own.
    const Polygon a{{Square(x0, y0, 1000.125), 0}};
    const Polygon b{{Square(x0 + 500.0625, y0 + 250.5, 1000.125), 0}};
    Polygon r;
    gpc_polygon_clip(GPC_INT, &a.p, &b.p, &r.p);
    EXPECT_NEAR(FilledArea(r.p), (1000.125 - 500.0625) * (1000.125 - 250.5), 1e-6);
}

TEST(GpcText, WritesAndReadsBackWithAndWithoutHoleFlags)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // These decimals are also exact in binary and short enough for the 15 written places, which
    // allows the exact comparisons below.
    const Polygon ring{{Square(0, 0, 10), 0}, {{{3.25, 3}, {7, 3}, {7, 7.125}}, 1}};
    for (int flags : {0, 1})
    {
        SCOPED_TRACE(flags);
        const QByteArray path = dir.filePath(QString("p%1.txt").arg(flags)).toLocal8Bit();
        FILE* f = std::fopen(path.constData(), "w");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(gpc_write_polygon(f, flags, &ring.p), 1);
        // Closing flushes the buffered text, which the read below needs.
        std::fclose(f);

        f = std::fopen(path.constData(), "r");
        ASSERT_NE(f, nullptr);
        Polygon back;
        EXPECT_EQ(gpc_read_polygon(f, flags, &back.p), 1);
        std::fclose(f);
        ASSERT_EQ(back.p.num_contours, 2);
        // With flags 0 the file carries no hole marks, so the hole comes back as an outer contour.
        EXPECT_EQ(back.p.hole[1], flags ? 1 : 0);
        ASSERT_EQ(back.p.contour[1].num_vertices, 3);
        EXPECT_EQ(back.p.contour[1].vertex[0].x, 3.25);
        EXPECT_EQ(back.p.contour[1].vertex[2].y, 7.125);
    }
    // The layout of a written contour.
    QFile f(dir.filePath("p1.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("2\n4\n0\n 0.000000000000000  0.000000000000000\n"
                                       " 10.000000000000000  0.000000000000000\n"));
}

TEST(GpcText, MalformedTextLeavesThePolygonAsItWas)
{
    QTemporaryDir dir;
    // In turn: no count at all, a negative count, two contours announced but one present, a
    // coordinate that is no number, and two billion vertices announced with one present.
    const char* texts[] = {"", "-1\n", "2\n4\n0 0\n1 0\n1 1\n0 1\n", "1\n3\n0 0\n1 x\n2 2\n",
                           "1\n2000000000\n0 0\n"};
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        const QByteArray path = dir.filePath("bad.txt").toLocal8Bit();
        FILE* f = std::fopen(path.constData(), "w");
        std::fputs(text, f);
        std::fclose(f);
        // The target starts with a square, so a failed read that cleared or half filled it would
        // show.
        Polygon p{{Square(0, 0, 1), 0}};
        f = std::fopen(path.constData(), "r");
        EXPECT_EQ(gpc_read_polygon(f, 0, &p.p), 0);
        std::fclose(f);
        EXPECT_EQ(p.p.num_contours, 1);
        EXPECT_EQ(p.p.contour[0].num_vertices, 4);
    }
}

TEST(GpcText, ManyContoursReadAndAppendInLinearTime)
{
    // The kept input (byte 0 bit 0: hole flags): 20 000 empty contours, which took seconds when
    // every append copied the arrays. 400 000 more, appended one by one, would take minutes.
    const QByteArray input = FuzzInput("gpc-quadratic-20000-contours.bin");
    ASSERT_FALSE(input.isEmpty());
    QElapsedTimer clock;
    // Started before the read, so the limit at the end covers both the read and the appends.
    clock.start();
    // Byte 0 only selects the flags; the text starts after it. The copy must live until fclose,
    // since fmemopen reads the buffer in place.
    const QByteArray text = input.mid(1);
    FILE* f = fmemopen(const_cast<char*>(text.constData()), size_t(text.size()), "r");
    ASSERT_NE(f, nullptr);
    Polygon p;
    EXPECT_EQ(gpc_read_polygon(f, input[0] & 1, &p.p), 1);
    std::fclose(f);
    EXPECT_EQ(p.p.num_contours, 20000);

    const std::vector<gpc_vertex> tri = {{0, 0}, {1, 0}, {0, 1}};
    gpc_vertex_list list{3, const_cast<gpc_vertex*>(tri.data())};
    // Hole flags alternate; the last k is 399999, which is odd, so the last contour is a hole.
    for (int k = 0; k < 400000; ++k)
        gpc_add_contour(&p.p, &list, k & 1);
    ASSERT_EQ(p.p.num_contours, 420000);
    EXPECT_EQ(p.p.hole[420000 - 1], 1);
    EXPECT_EQ(p.p.contour[420000 - 1].vertex[1].x, 1.0);
    // The last contour that was read must still be empty after the arrays have grown.
    EXPECT_EQ(p.p.contour[19999].num_vertices, 0);
    // A bound far above the linear cost (well under a second), far below the quadratic one.
    EXPECT_LT(clock.elapsed(), 20000);
}
