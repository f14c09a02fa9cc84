/*
 * Stores a multi-contour polygon in the clipper's own struct and converts vertices at its borders:
 * the caller's point types become gpc_vertex on the way in, and copies in the requested type go
 * out. Boolean operators go through Clip, which hands the clipper's result to a new CPgon without
 * copying it again. The methods share m_polygon, whose arrays must have exactly one owner because
 * the destructor frees them. GetArea(i) and GetCenter(i) need a valid index; the other methods
 * taking a contour index check it themselves.
 */
#include "geometry/Pgon.h"

#include "wml/WmlContBox2.h"
#include "wml/WmlContPointInPolygon2.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace
{

gpc_vertex ToVertex(const Wml::Point2<double>& p) { return {p.X(), p.Y()}; }
gpc_vertex ToVertex(const Wml::Vector2<double>& p) { return {p.X(), p.Y()}; }
gpc_vertex ToVertex(const cv::Point& p) { return {double(p.x), double(p.y)}; }

// T appears only in the return type, so it cannot be deduced from the argument and callers name
// it, as CopyContour does.
template <class T> T FromVertex(const gpc_vertex& v);
template <> Wml::Point2<double> FromVertex(const gpc_vertex& v) { return {v.x, v.y}; }
template <> gpc_vertex FromVertex(const gpc_vertex& v) { return v; }
// The vertex must have passed Representable first, since converting a double outside the int range
// is undefined. For example, 2.5 becomes 2 and 3.5 becomes 4.
template <> cv::Point FromVertex(const gpc_vertex& v)
{
    // nearbyint rounds halves to even in the default rounding mode.
    return {int(std::nearbyint(v.x)), int(std::nearbyint(v.y))};
}

/// Whether a vertex has a value of type T: always, except an integer point for a coordinate
/// that is not finite or rounds outside the int range.
template <class T> bool Representable(const gpc_vertex&) { return true; }
template <> bool Representable<cv::Point>(const gpc_vertex& v)
{
    constexpr double kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    // The test uses the rounded value, the same one FromVertex converts: 2147483647.4 rounds to
    // the largest int and passes, 2147483647.5 rounds to 2147483648 and fails.
    const double x = std::nearbyint(v.x), y = std::nearbyint(v.y);
    return x >= kMin && x <= kMax && y >= kMin && y <= kMax; // false for NaN too
}

std::vector<Wml::Point2<double>> ToPoints(const gpc_vertex_list& c)
{
    std::vector<Wml::Point2<double>> pts;
    pts.reserve(static_cast<std::size_t>(c.num_vertices));
    for (int k = 0; k < c.num_vertices; ++k)
        pts.emplace_back(c.vertex[k].x, c.vertex[k].y);
    return pts;
}

} // namespace

CPgon::CPgon() = default;

// The member initialiser has already made m_polygon empty, so the Release inside operator= finds
// nothing to free.
CPgon::CPgon(const CPgon& other)
{
    *this = other;
}

CPgon::CPgon(gpc_polygon* polygon)
{
    if (polygon)
    {
        // This copies only the count and the pointers. Emptying the source afterwards keeps a
        // single owner; otherwise both sides could free the same arrays.
        m_polygon = *polygon;
        *polygon = gpc_polygon{0, nullptr, nullptr};
    }
}

template <class T>
void CPgon::AddContours(const T* const* contours, int nContours, const int* counts)
{
    for (int k = 0; k < nContours; ++k)
        AddContour(contours[k], counts[k], 0);
}

CPgon::CPgon(const Point2* const* contours, int nContours, const int* counts) { AddContours(contours, nContours, counts); }
CPgon::CPgon(const Wml::Vector2<double>* const* contours, int nContours, const int* counts) { AddContours(contours, nContours, counts); }
CPgon::CPgon(const gpc_vertex* const* contours, int nContours, const int* counts) { AddContours(contours, nContours, counts); }
CPgon::CPgon(const cv::Point* const* contours, int nContours, const int* counts) { AddContours(contours, nContours, counts); }

CPgon::CPgon(const gpc_vertex_list* lists, int n)
{
    for (int k = 0; k < n; ++k)
        AddContour(&lists[k], 0);
}

CPgon::~CPgon()
{
    Release();
}

void CPgon::Release()
{
    gpc_free_polygon(&m_polygon);
}

namespace
{

template <class T>
int AddConverted(gpc_polygon* polygon, const T* vertices, int n, int hole)
{
    std::vector<gpc_vertex> v;
    // The clamp keeps a negative n from turning into a huge size_t. The loop does not run either,
    // so such a call passes on a contour of zero vertices.
    v.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (int k = 0; k < n; ++k)
        v.push_back(ToVertex(vertices[k]));
    const gpc_vertex_list list{static_cast<int>(v.size()), v.data()};
    gpc_add_contour(polygon, &list, hole);
    return 1;
}

} // namespace

int CPgon::AddContour(const Point2* vertices, int n, int hole) { return AddConverted(&m_polygon, vertices, n, hole); }
int CPgon::AddContour(const Wml::Vector2<double>* vertices, int n, int hole) { return AddConverted(&m_polygon, vertices, n, hole); }
int CPgon::AddContour(const cv::Point* vertices, int n, int hole) { return AddConverted(&m_polygon, vertices, n, hole); }

int CPgon::AddContour(const gpc_vertex* vertices, int n, int hole)
{
    // No conversion is needed, so the list points straight at the caller's array; the cast is
    // there because the list's vertex member is not const.
    const gpc_vertex_list list{std::max(n, 0), const_cast<gpc_vertex*>(vertices)};
    gpc_add_contour(&m_polygon, &list, hole);
    return 1;
}

int CPgon::AddContour(const gpc_vertex_list* list, int hole)
{
    gpc_add_contour(&m_polygon, list, hole);
    return 1;
}

// This polygon is the subject and other the clip polygon, an order that matters for GPC_DIFF. The
// returned object takes over the arrays of result, so nothing is freed here.
CPgon CPgon::Clip(gpc_op op, const CPgon& other) const
{
    gpc_polygon result{0, nullptr, nullptr};
    gpc_polygon_clip(op, &m_polygon, &other.m_polygon, &result);
    return CPgon(&result);
}

CPgon CPgon::operator&(const CPgon& other) const { return Clip(GPC_INT, other); }
CPgon CPgon::operator|(const CPgon& other) const { return Clip(GPC_UNION, other); }
CPgon CPgon::operator-(const CPgon& other) const { return Clip(GPC_DIFF, other); }
CPgon CPgon::operator^(const CPgon& other) const { return Clip(GPC_XOR, other); }

CPgon& CPgon::operator=(const CPgon& other)
{
    // Without this test, Release would free the very contours that are about to be copied.
    if (this == &other)
        return *this;
    Release();
    // Each contour is appended as a deep copy with its hole flag. This relies on Release having
    // left the polygon empty.
    for (int c = 0; c < other.m_polygon.num_contours; ++c)
        gpc_add_contour(&m_polygon, &other.m_polygon.contour[c], other.m_polygon.hole[c]);
    return *this;
}

// Contours are matched by index, so the same contours stored in another order compare unequal.
// Equality does not prove the same shape: a 2 x 1 and a 1 x 2 rectangle with a common centre agree
// in vertex count, area and mean.
int CPgon::operator==(const CPgon& other) const
{
    if (GetContourCount() != other.GetContourCount())
        return 0;
    for (int c = 0; c < GetContourCount(); ++c)
    {
        if (GetContourVerticesCount(c) != other.GetContourVerticesCount(c))
            return 0;
        if (std::fabs(GetArea(c) - other.GetArea(c)) > 1e-5)
            return 0;
        const Point2 a = GetCenter(c), b = other.GetCenter(c);
        if (std::fabs(a.X() - b.X()) > 1e-5 || std::fabs(a.Y() - b.Y()) > 1e-5)
            return 0;
    }
    return 1;
}

int CPgon::GetContourVerticesCount(int i) const
{
    return IsValidIndex(i) ? m_polygon.contour[i].num_vertices : -1;
}

template <class T>
int CPgon::CopyContour(int i, T** ppVertices, int* pnCount) const
{
    if (!IsValidIndex(i) || !ppVertices || !pnCount)
        return 0;
    const gpc_vertex_list& c = m_polygon.contour[i];
    // Every vertex is tested before the old array is deleted, so a refusal leaves the caller's
    // array and count as they were.
    for (int k = 0; k < c.num_vertices; ++k)
        if (!Representable<T>(c.vertex[k]))
            return 0;
    // On entry *ppVertices must be null or hold an array from new[]; an uninitialised pointer
    // would be deleted here.
    delete[] *ppVertices;
    T* copy = new T[static_cast<std::size_t>(c.num_vertices)];
    for (int k = 0; k < c.num_vertices; ++k)
        copy[k] = FromVertex<T>(c.vertex[k]);
    *ppVertices = copy;
    *pnCount = c.num_vertices;
    return 1;
}

int CPgon::GetContour(int i, Point2** ppVertices, int* pnCount) const { return CopyContour(i, ppVertices, pnCount); }
int CPgon::GetContour(int i, cv::Point** ppVertices, int* pnCount) const { return CopyContour(i, ppVertices, pnCount); }
int CPgon::GetContour(int i, gpc_vertex** ppVertices, int* pnCount) const { return CopyContour(i, ppVertices, pnCount); }

int CPgon::GetContour(int i, gpc_vertex_list* list) const
{
    if (!IsValidIndex(i) || !list)
        return 0;
    const gpc_vertex_list& c = m_polygon.contour[i];
    list->num_vertices = c.num_vertices;
    // This copy comes from the clipper's allocator, so unlike the arrays of the other overloads it
    // must not be released with delete[].
    list->vertex = static_cast<gpc_vertex*>(gpc_malloc(sizeof(gpc_vertex) * c.num_vertices, "contour copy"));
    for (int k = 0; k < c.num_vertices; ++k)
        list->vertex[k] = c.vertex[k];
    return 1;
}

int CPgon::PtInPolygon(const Point2& p) const
{
    for (int c = 0; c < m_polygon.num_contours; ++c)
        if (PtInPolygon(c, p))
            return 1;
    return 0;
}

int CPgon::PtInPolygon(int i, const Point2& p) const
{
    if (!IsValidIndex(i))
        return 0;
    const std::vector<Point2> pts = ToPoints(m_polygon.contour[i]);
    return Wml::PointInPolygon(static_cast<int>(pts.size()), pts.data(), p) ? 1 : 0;
}

// Each x is multiplied by the y of the previous vertex minus the y of the next, with indices
// wrapping at both ends. For (0,0), (2,0), (2,1), (0,1) the terms are 0, -2, -2, 0, so the area is
// |-4| / 2 = 2. The absolute value makes the result independent of orientation.
double CPgon::GetArea(int i) const
{
    const gpc_vertex_list& c = m_polygon.contour[i];
    const int n = c.num_vertices;
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += c.vertex[k].x * (c.vertex[(k + n - 1) % n].y - c.vertex[(k + 1) % n].y);
    return std::fabs(sum) / 2.0;
}

double CPgon::GetArea() const
{
    double area = 0.0;
    for (int c = 0; c < m_polygon.num_contours; ++c)
        area += GetArea(c);
    return area;
}

CPgon::Point2 CPgon::GetCenter(int i) const
{
    const gpc_vertex_list& c = m_polygon.contour[i];
    Point2 mean(0.0, 0.0);
    for (int k = 0; k < c.num_vertices; ++k)
    {
        mean.X() += c.vertex[k].x;
        mean.Y() += c.vertex[k].y;
    }
    // A contour without vertices skips the division and yields (0, 0).
    if (c.num_vertices > 0)
        mean = mean * (1.0 / c.num_vertices);
    return mean;
}

void CPgon::GetContBox(int i, Point2& min, Point2& max) const
{
    if (!IsValidIndex(i))
        return;
    const std::vector<Point2> pts = ToPoints(m_polygon.contour[i]);
    Wml::ContAlignedBox(static_cast<int>(pts.size()), pts.data(), min, max);
}

int CPgon::GetBoundingBox(int i, Point2& min, Point2& max) const
{
    if (!IsValidIndex(i))
        return 0;
    const gpc_vertex_list& c = m_polygon.contour[i];
    // An existing contour without vertices counts as success, yet min and max keep their old
    // values.
    if (c.num_vertices == 0)
        return 1;
    // Starting from the first vertex rather than from zero keeps the origin out of the box unless
    // the contour reaches it.
    min = max = Point2(c.vertex[0].x, c.vertex[0].y);
    for (int k = 1; k < c.num_vertices; ++k)
    {
        min.X() = std::min(min.X(), c.vertex[k].x);
        min.Y() = std::min(min.Y(), c.vertex[k].y);
        max.X() = std::max(max.X(), c.vertex[k].x);
        max.Y() = std::max(max.Y(), c.vertex[k].y);
    }
    return 1;
}

int CPgon::Read(const std::string& path, int bReadHoles)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return 0;
    // Reading goes into a local polygon, so m_polygon stays intact until the whole file has been
    // accepted.
    gpc_polygon read{0, nullptr, nullptr};
    int ok = gpc_read_polygon(f, bReadHoles, &read);
    std::fclose(f);
    // A vertex without a finite position is no polygon a writer gives.
    for (int c = 0; ok && c < read.num_contours; ++c)
        for (int k = 0; ok && k < read.contour[c].num_vertices; ++k)
            ok = std::isfinite(read.contour[c].vertex[k].x) && std::isfinite(read.contour[c].vertex[k].y);
    if (!ok)
    {
        // Contours read before the failure was found are owned by the local polygon and have to be
        // freed here.
        gpc_free_polygon(&read);
        return 0;
    }
    Release();
    // Ownership of the arrays passes to m_polygon, so read must not be freed after this.
    m_polygon = read;
    return 1;
}

int CPgon::Write(const std::string& path, int bWriteHoles) const
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return 0;
    const bool written = gpc_write_polygon(f, bWriteHoles, &m_polygon) == 1;
    // The file is closed even when writing failed. The result of fclose counts too, because
    // buffered data may reach the disk only now, and a full disk can show up at this point.
    const bool closed = std::fclose(f) == 0;
    if (written && closed)
        return 1;
    // Opening with "w" has already truncated any earlier file of that name, so a failure here does
    // not bring its content back.
    std::remove(path.c_str());
    return 0;
}
