/*
 * Runs boolean operations on polygons by handing them to Clipper, and reads, writes, grows and
 * frees the polygons themselves. gpc_polygon_clip picks one scale for both inputs, converts them
 * to integer paths, executes the operation and divides the solution back by the same scale.
 * Clipping, reading and gpc_add_contour build contours through AppendContour, which derives the
 * room of the arrays from the contour count alone. Clipping and reading fill a local polygon and
 * assign it to the output at the end, so arrays the output held before are not freed.
 */
#include "gpc/gpc.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Callers here use the result without a null test: null comes back only for zero bytes, because a
// failed allocation exits the process.
void* gpc_malloc(std::size_t bytes, const char* what)
{
    if (bytes == 0)
        return nullptr;
    void* p = std::malloc(bytes);
    if (!p)
    {
        std::fprintf(stderr, "gpc malloc failure: %s\n", what);
        // Running out of memory is a failure: never end with the success code.
        std::exit(EXIT_FAILURE);
    }
    return p;
}

namespace
{

// Clipper works on 64-bit integers. Coordinates are scaled by a power of two so that the
// largest magnitude lands near 2^50: the conversion back is exact and Clipper's range
// (2^62) is never reached, even by intermediate sums.
double ChooseScale(const gpc_polygon* a, const gpc_polygon* b)
{
    double maxAbs = 0.0;
    for (const gpc_polygon* p : {a, b})
        for (int c = 0; c < p->num_contours; ++c)
            for (int v = 0; v < p->contour[c].num_vertices; ++v)
            {
                const gpc_vertex& vx = p->contour[c].vertex[v];
                // Vertices that ToPaths drops must not influence the scale either; an infinite
                // maximum would leave no usable exponent.
                if (std::isfinite(vx.x) && std::isfinite(vx.y))
                    maxAbs = std::max({maxAbs, std::fabs(vx.x), std::fabs(vx.y)});
            }
    if (maxAbs == 0.0)
        return 1.0;
    int exponent = 0;
    // frexp gives maxAbs = m * 2^exponent with m in [0.5, 1), so the scaled maximum lies in [2^49,
    // 2^50). For 1000 the exponent is 10 and the scale 2^40.
    std::frexp(maxAbs, &exponent);
    return std::ldexp(1.0, 50 - exponent);
}

ClipperLib::Paths ToPaths(const gpc_polygon* p, double scale)
{
    ClipperLib::Paths paths;
    paths.reserve(static_cast<std::size_t>(std::max(p->num_contours, 0)));
    for (int c = 0; c < p->num_contours; ++c)
    {
        ClipperLib::Path path;
        path.reserve(static_cast<std::size_t>(std::max(p->contour[c].num_vertices, 0)));
        for (int v = 0; v < p->contour[c].num_vertices; ++v)
        {
            const gpc_vertex& vx = p->contour[c].vertex[v];
            if (!std::isfinite(vx.x) || !std::isfinite(vx.y))
                continue; // a vertex without position bounds nothing
            // Rounds to the nearest integer, so a coordinate moves by at most half a unit of the
            // scaled grid.
            path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(vx.x * scale)),
                              static_cast<ClipperLib::cInt>(std::llround(vx.y * scale)));
        }
        // Counted after unusable vertices were dropped: fewer than three points enclose no area.
        if (path.size() >= 3)
            paths.push_back(std::move(path));
    }
    return paths;
}

ClipperLib::ClipType ToClipType(gpc_op op)
{
    switch (op)
    {
    case GPC_DIFF: return ClipperLib::ctDifference;
    case GPC_INT: return ClipperLib::ctIntersection;
    case GPC_XOR: return ClipperLib::ctXor;
    // Leaves the switch so that union is also the result for a value outside the enumeration.
    case GPC_UNION: break;
    }
    return ClipperLib::ctUnion;
}

/// Room of a polygon's contour and hole arrays: they are made only by AppendContour, with
/// room for the next power of two of contours, so n appends copy fewer than 2n entries.
std::size_t ContourRoom(int numContours)
{
    std::size_t room = 0;
    if (numContours > 0)
        for (room = 1; room < static_cast<std::size_t>(numContours); room *= 2)
            ;
    return room;
}

// Copies the entries bytewise, so T must be trivially copyable. Vertex pointers inside contour
// entries move along and keep owning their lists; only the old array is freed. room must be at
// least used.
template <class T>
T* Regrow(T* p, std::size_t used, std::size_t room, const char* what)
{
    T* grown = static_cast<T*>(gpc_malloc(sizeof(T) * room, what));
    if (used > 0)
        std::memcpy(grown, p, sizeof(T) * used);
    std::free(p);
    return grown;
}

void AppendContour(gpc_polygon* polygon, int numVertices, const gpc_vertex* vertices, int hole)
{
    const int n = polygon->num_contours;
    const std::size_t used = static_cast<std::size_t>(n);
    // The capacity is not stored, so growth must follow ContourRoom exactly. Appending at counts
    // 0, 1, 2 and 4 reallocates to 1, 2, 4 and 8 entries; at count 3 the room is 4 and nothing
    // moves.
    if (used == ContourRoom(n)) // full
    {
        const std::size_t room = used == 0 ? 1 : used * 2;
        polygon->hole = Regrow(polygon->hole, used, room, "hole flag array creation");
        polygon->contour = Regrow(polygon->contour, used, room, "contour array creation");
    }
    polygon->hole[n] = hole;
    const int count = std::max(numVertices, 0);
    gpc_vertex_list& added = polygon->contour[n];
    added.num_vertices = count;
    // A contour without vertices is kept with a null vertex pointer, which free accepts later.
    added.vertex = static_cast<gpc_vertex*>(gpc_malloc(sizeof(gpc_vertex) * count, "contour addition"));
    if (count > 0)
        std::memcpy(added.vertex, vertices, sizeof(gpc_vertex) * count);
    polygon->num_contours = n + 1;
}

} // namespace

void gpc_add_contour(gpc_polygon* polygon, const gpc_vertex_list* contour, int hole)
{
    AppendContour(polygon, contour->num_vertices, contour->vertex, hole);
}

void gpc_free_polygon(gpc_polygon* polygon)
{
    for (int c = 0; c < polygon->num_contours; ++c)
        std::free(polygon->contour[c].vertex);
    std::free(polygon->hole);
    std::free(polygon->contour);
    // With count and pointers reset together, the polygon can be appended to or freed again:
    // ContourRoom(0) is 0, matching the null arrays.
    polygon->num_contours = 0;
    polygon->hole = nullptr;
    polygon->contour = nullptr;
}

void gpc_polygon_clip(gpc_op set_operation, const gpc_polygon* subject_polygon,
                      const gpc_polygon* clip_polygon, gpc_polygon* result_polygon)
{
    const double scale = ChooseScale(subject_polygon, clip_polygon);
    ClipperLib::Clipper clipper;
    clipper.AddPaths(ToPaths(subject_polygon, scale), ClipperLib::ptSubject, true);
    clipper.AddPaths(ToPaths(clip_polygon, scale), ClipperLib::ptClip, true);
    ClipperLib::Paths solution;
    clipper.Execute(ToClipType(set_operation), solution, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);

    gpc_polygon result{0, nullptr, nullptr};
    std::vector<gpc_vertex> vertices;
    // An empty solution skips the loop and yields a polygon with no contours and null arrays.
    for (const ClipperLib::Path& path : solution)
    {
        vertices.clear();
        for (const ClipperLib::IntPoint& pt : path)
            vertices.push_back({static_cast<double>(pt.X) / scale, static_cast<double>(pt.Y) / scale});
        // Clipper gives outer boundaries a positive orientation and holes a negative one.
        AppendContour(&result, static_cast<int>(vertices.size()), vertices.data(),
                      ClipperLib::Orientation(path) ? 0 : 1);
    }
    *result_polygon = result;
}

int gpc_read_polygon(FILE* infile, int read_hole_flags, gpc_polygon* polygon)
{
    // Counts come from the file: nothing is reserved from them, the vectors grow with the
    // tokens actually present, so a corrupt count ends at the end of the file.
    int numContours = 0;
    if (std::fscanf(infile, "%d", &numContours) != 1 || numContours < 0)
        return 0;
    gpc_polygon result{0, nullptr, nullptr};
    std::vector<gpc_vertex> vertices;
    for (int c = 0; c < numContours; ++c)
    {
        int numVertices = 0;
        int hole = 0;
        bool ok = std::fscanf(infile, "%d", &numVertices) == 1 && numVertices >= 0;
        // The caller must know whether the text carries hole flags, as nothing in it tells.
        // Without them every contour gets flag 0.
        if (ok && read_hole_flags)
            ok = std::fscanf(infile, "%d", &hole) == 1;
        vertices.clear();
        for (int v = 0; ok && v < numVertices; ++v)
        {
            gpc_vertex vx{};
            ok = std::fscanf(infile, "%lf %lf", &vx.x, &vx.y) == 2;
            vertices.push_back(vx);
        }
        if (!ok)
        {
            // The contours read so far belong to the local polygon alone, so they are released
            // here and the caller's polygon stays untouched.
            gpc_free_polygon(&result);
            return 0;
        }
        AppendContour(&result, numVertices, vertices.data(), hole);
    }
    *polygon = result;
    return 1;
}

int gpc_write_polygon(FILE* outfile, int write_hole_flags, const gpc_polygon* polygon)
{
    // fprintf returns a negative value on failure; ok then ends both loops, so nothing more is
    // written after the first error.
    bool ok = std::fprintf(outfile, "%d\n", polygon->num_contours) > 0;
    for (int c = 0; ok && c < polygon->num_contours; ++c)
    {
        ok = std::fprintf(outfile, "%d\n", polygon->contour[c].num_vertices) > 0;
        if (ok && write_hole_flags)
            ok = std::fprintf(outfile, "%d\n", polygon->hole[c]) > 0;
        // The blank flag puts a space where a minus sign would stand: 1.5 is written as "
        // 1.500000000000000".
        for (int v = 0; ok && v < polygon->contour[c].num_vertices; ++v)
            ok = std::fprintf(outfile, "% .*lf % .*lf\n", 15, polygon->contour[c].vertex[v].x, 15,
                              polygon->contour[c].vertex[v].y) > 0;
    }
    return ok ? 1 : 0;
}
