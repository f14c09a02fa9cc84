#pragma once

#include "gpc/gpc.h"
#include "wml/WmlVector2.h"

#include <opencv2/core/types.hpp>

#include <string>

/// A polygon of several contours (outer boundaries and holes) with boolean operations,
/// areas, centres, boxes and point tests; the boolean operations and the text format are
/// the clipper's (gpc/gpc.h). A contour is an open vertex list whose last vertex is joined
/// to the first; no orientation is imposed.
///
/// Owns its clipper polygon; all contours added are copied.
class CPgon
{
public:
    using Point2 = Wml::Point2<double>;

    CPgon();
    CPgon(const CPgon& other);
    /// Takes over the arrays of *polygon; *polygon is left empty and need not be freed.
    explicit CPgon(gpc_polygon* polygon);
    /// From nContours contours of counts[k] vertices each, all added as outer contours.
    CPgon(const Point2* const* contours, int nContours, const int* counts);
    CPgon(const Wml::Vector2<double>* const* contours, int nContours, const int* counts);
    CPgon(const gpc_vertex* const* contours, int nContours, const int* counts);
    CPgon(const cv::Point* const* contours, int nContours, const int* counts);
    /// From n clipper vertex lists, all added as outer contours.
    CPgon(const gpc_vertex_list* lists, int n);
    virtual ~CPgon();

    /// Appends a copy of n vertices as one contour; hole nonzero marks a hole. Returns 1.
    int AddContour(const Point2* vertices, int n, int hole = 0);
    int AddContour(const Wml::Vector2<double>* vertices, int n, int hole = 0);
    int AddContour(const cv::Point* vertices, int n, int hole = 0);
    int AddContour(const gpc_vertex* vertices, int n, int hole = 0);
    int AddContour(const gpc_vertex_list* list, int hole = 0);

    CPgon operator&(const CPgon& other) const; ///< intersection
    CPgon operator|(const CPgon& other) const; ///< union
    CPgon operator-(const CPgon& other) const; ///< this minus other
    CPgon operator^(const CPgon& other) const; ///< exclusive or
    CPgon& operator=(const CPgon& other);

    /// Same contour count and, contour by contour, the same vertex count, areas within 1e-5
    /// and vertex means within 1e-5 in x and y; hole flags and vertex order are not compared.
    int operator==(const CPgon& other) const;
    int operator!=(const CPgon& other) const { return !(*this == other); }

    int GetContourCount() const { return m_polygon.num_contours; }
    /// Vertex count of contour i, -1 when i is out of range.
    int GetContourVerticesCount(int i) const;
    int IsHole(int i) const { return IsValidIndex(i) ? (m_polygon.hole[i] != 0) : 0; }

    /// Copies contour i into a new array stored in *ppVertices and its length in *pnCount;
    /// an array already held by *ppVertices (from an earlier GetContour, allocated with
    /// new[]) is deleted first. Returns 0, changing nothing, when i is out of range.
    /// The caller releases the array with delete[].
    int GetContour(int i, Point2** ppVertices, int* pnCount) const;
    /// Integer form: coordinates rounded to the nearest integer, halves to even. Returns 0,
    /// changing nothing, also when a vertex rounds outside the int range.
    int GetContour(int i, cv::Point** ppVertices, int* pnCount) const;
    int GetContour(int i, gpc_vertex** ppVertices, int* pnCount) const;
    /// Fills *list with the count and a new malloc'ed copy of the vertices (the previous
    /// content is not freed); returns 0 when i is out of range.
    int GetContour(int i, gpc_vertex_list* list) const;

    /// Inside any contour (a point in a hole is still inside its outer contour). Points on
    /// an edge follow the half-open rule of Wml::PointInPolygon.
    int PtInPolygon(const Point2& p) const;
    int PtInPolygon(double x, double y) const { return PtInPolygon(Point2(x, y)); }
    /// Inside contour i; 0 when i is out of range.
    int PtInPolygon(int i, const Point2& p) const;
    int PtInPolygon(int i, double x, double y) const { return PtInPolygon(i, Point2(x, y)); }

    /// Area of contour i (shoelace formula); i must exist.
    double GetArea(int i) const;
    /// Sum of the areas of all contours, holes included: holes are added, not subtracted.
    double GetArea() const;
    /// Mean of the vertices of contour i; i must exist.
    Point2 GetCenter(int i) const;
    /// Axis-aligned box of contour i; nothing is written when i is out of range.
    void GetContBox(int i, Point2& min, Point2& max) const;
    /// Box of the vertices of contour i; 0, nothing written, when i is out of range.
    int GetBoundingBox(int i, Point2& min, Point2& max) const;

    /// Reads the clipper's text format (with hole flags when bReadHoles is nonzero). Returns 1
    /// on success; 0 when the file cannot be opened, is malformed or has a vertex that is not
    /// finite, the polygon then unchanged.
    int Read(const std::string& path, int bReadHoles);
    /// Writes the clipper's text format. Returns 1 on success; 0 when the file cannot be
    /// written, and no partial file is left.
    int Write(const std::string& path, int bWriteHoles) const;

    const gpc_polygon& GetPolygon() const { return m_polygon; }

private:
    bool IsValidIndex(int i) const { return i >= 0 && i < m_polygon.num_contours; }
    CPgon Clip(gpc_op op, const CPgon& other) const;
    void Release();
    template <class T> void AddContours(const T* const* contours, int nContours, const int* counts);
    template <class T> int CopyContour(int i, T** ppVertices, int* pnCount) const;

    gpc_polygon m_polygon{0, nullptr, nullptr};
};
