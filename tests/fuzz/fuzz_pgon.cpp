// Polygon files through CPgon::Read (byte 0 bit 0: with hole flags; the rest is the file). A
// polygon that reads gives its contours in every form, is written and read back equal.
#include "FuzzSupport.h"

#include "geometry/Pgon.h"

namespace
{

// Reads a polygon, asks for each contour's data, then writes the polygon and reads it back. The
// answers of the queries are dropped: they are called to show crashes and bad memory use. The
// round trip then compares the number of contours, the vertices in each and, with hole flags,
// which ones are holes.
void WriteSeeds(const QString& sFolder)
{
    CPgon ring;
    const Wml::Point2<double> outer[] = {{0.125, 0}, {10.125, 0}, {10.125, 10}, {0.125, 10}};
    const Wml::Point2<double> hole[] = {{3, 3}, {7, 3}, {7, 7}, {3, 7}};
    ring.AddContour(outer, 4, 0);
    ring.AddContour(hole, 4, 1);
    for (int flags : {0, 1})
    {
        const QString sPath = FuzzPath("seed.txt");
        ring.Write(sPath.toStdString(), flags);
        // The first byte carries the flag the text was written with, so ring-1 is read with hole
        // flags and ring-0 without.
        FuzzSeed(sFolder, QString("ring-%1").arg(flags), QByteArray(1, char(flags)) + FuzzRead(sPath));
    }
}

} // namespace

ZT_FUZZ_INITIALIZE(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize < 1)
        return 0;
    const int bHoles = pData[0] & 1;
    const std::string sIn = FuzzWrite("in.txt", pData + 1, nSize - 1).toStdString();
    CPgon p;
    if (!p.Read(sIn, bHoles))
        return 0;
    for (int c = 0; c < p.GetContourCount(); ++c)
    {
        cv::Point* ints = nullptr;
        Wml::Point2<double>* pts = nullptr;
        int n = 0;
        // The pointer type picks the overload, integer or double points. The caller owns both
        // arrays; starting from null keeps delete[] harmless if one is not set.
        p.GetContour(c, &ints, &n);
        p.GetContour(c, &pts, &n);
        delete[] ints;
        delete[] pts;
        Wml::Point2<double> lo, hi;
        p.GetBoundingBox(c, lo, hi);
        // Area and centre are asked only of contours that have vertices, the bounding box of empty
        // ones too.
        if (p.GetContourVerticesCount(c) > 0)
        {
            p.GetArea(c);
            p.GetCenter(c);
        }
        p.IsHole(c);
    }
    const std::string sOut = FuzzPath("out.txt").toStdString();
    if (!p.Write(sOut, bHoles))
        FuzzFinding("a polygon that was read cannot be written");
    CPgon back;
    if (!back.Read(sOut, bHoles) || back.GetContourCount() != p.GetContourCount())
        FuzzFinding("a written polygon does not read back");
    // The counts matched above, so c is a valid index in both polygons.
    for (int c = 0; c < p.GetContourCount(); ++c)
        if (back.GetContourVerticesCount(c) != p.GetContourVerticesCount(c)
            || (bHoles && back.IsHole(c) != p.IsHole(c)))
            FuzzFinding("a contour changes through a write");
    return 0;
}
