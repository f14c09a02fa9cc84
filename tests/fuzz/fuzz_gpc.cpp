// The clipper's polygon text through gpc_read_polygon (byte 0 bit 0: with hole flags). A
// polygon that reads is united with itself and written; the text reads back alike.
#include "FuzzSupport.h"

#include "gpc/gpc.h"

#include <cstdio>
#include <cstdlib>

namespace
{

// Feeds the polygon reader from memory streams, so a run needs no scratch file. The low bit of
// byte 0 sets the hole flag for the read, the write and the read back alike, because the text must
// be parsed in the form it was written in. The round trip compares the number of contours.
void WriteSeeds(const QString& sFolder)
{
    gpc_polygon p{0, nullptr, nullptr};
    gpc_vertex square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    gpc_vertex tri[] = {{3.25, 3}, {7, 3}, {7, 7.125}};
    gpc_vertex_list a{4, square}, b{3, tri};
    gpc_add_contour(&p, &a, 0);
    gpc_add_contour(&p, &b, 1);
    for (int flags : {0, 1})
    {
        char* pText = nullptr;
        size_t nText = 0;
        FILE* f = open_memstream(&pText, &nText);
        gpc_write_polygon(f, flags, &p);
        // Closing comes before pText and nText are used: open_memstream makes them valid only
        // after a flush or close.
        std::fclose(f);
        // The leading byte repeats the flag, so the run reads this text in the form it was written
        // in.
        FuzzSeed(sFolder, QString("two-contours-%1").arg(flags), QByteArray(1, char(flags)) + QByteArray(pText, qsizetype(nText)));
        std::free(pText);
    }
    gpc_free_polygon(&p);
}

} // namespace

ZT_FUZZ_INITIALIZE(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    // One byte for the flag and at least one of text, so fmemopen never gets a zero size.
    if (nSize < 2)
        return 0;
    const int bHoles = pData[0] & 1;
    FILE* in = fmemopen(const_cast<std::uint8_t*>(pData + 1), nSize - 1, "r");
    if (!in)
        return 0;
    gpc_polygon p{0, nullptr, nullptr};
    const int ok = gpc_read_polygon(in, bHoles, &p);
    std::fclose(in);
    if (!ok)
        return 0;
    gpc_polygon united{0, nullptr, nullptr};
    // The result is dropped; p itself is written below.
    gpc_polygon_clip(GPC_UNION, &p, &p, &united);
    gpc_free_polygon(&united);

    char* pText = nullptr;
    size_t nText = 0;
    FILE* out = open_memstream(&pText, &nText);
    if (!out || gpc_write_polygon(out, bHoles, &p) != 1)
        FuzzFinding("a polygon that was read cannot be written");
    std::fclose(out);
    FILE* again = fmemopen(pText, nText, "r");
    gpc_polygon back{0, nullptr, nullptr};
    if (!again || gpc_read_polygon(again, bHoles, &back) != 1 || back.num_contours != p.num_contours)
        FuzzFinding("a written polygon does not read back");
    // The stream reads straight from pText, so it is closed before the buffer is freed.
    std::fclose(again);
    std::free(pText);
    gpc_free_polygon(&back);
    gpc_free_polygon(&p);
    return 0;
}
