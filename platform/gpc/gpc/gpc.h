#pragma once

// Polygon clipper: boolean operations on polygons made of several contours.
//
// Contours are closed vertex lists (last vertex joined to the first), of either orientation.
// Inputs are filled by the even-odd rule over all their contours: hole flags of the inputs
// are not consulted, a contour inside another makes a hole by position alone. Results flag
// every contour that bounds a hole. All arrays are allocated with malloc and belong to the
// polygon; gpc_free_polygon releases them.

#include <cstdio>

typedef enum
{
    GPC_DIFF,  // difference: subject minus clip
    GPC_INT,   // intersection
    GPC_XOR,   // exclusive or
    GPC_UNION  // union
} gpc_op;

typedef struct
{
    double x;
    double y;
} gpc_vertex;

typedef struct
{
    int num_vertices;
    gpc_vertex* vertex;
} gpc_vertex_list;

typedef struct
{
    int num_contours;
    int* hole;                // one flag per contour; nonzero: the contour bounds a hole
    gpc_vertex_list* contour; // one vertex list per contour
} gpc_polygon;

/// Reads a polygon in the text format of gpc_write_polygon. Returns 1 on success; 0 when the
/// text is malformed or truncated, with *polygon then left as it was. *polygon is overwritten
/// without being released.
int gpc_read_polygon(FILE* infile, int read_hole_flags, gpc_polygon* polygon);

/// Writes: the contour count, then per contour its vertex count, its hole flag (only when
/// write_hole_flags is nonzero) and one "x y" line per vertex with 15 decimals.
/// Returns 1 when every write succeeded, 0 otherwise.
int gpc_write_polygon(FILE* outfile, int write_hole_flags, const gpc_polygon* polygon);

/// Appends a copy of the contour with the given hole flag, in amortised constant time: the
/// arrays of a polygon made by these calls keep room for the next power of two of contours.
/// A polygon whose arrays were allocated elsewhere must not be appended to.
void gpc_add_contour(gpc_polygon* polygon, const gpc_vertex_list* contour, int hole);

/// result := subject <op> clip. *result is overwritten without being released; it may not be
/// one of the inputs.
void gpc_polygon_clip(gpc_op set_operation, const gpc_polygon* subject_polygon,
                      const gpc_polygon* clip_polygon, gpc_polygon* result_polygon);

/// Releases the arrays of *polygon and leaves it empty.
void gpc_free_polygon(gpc_polygon* polygon);

/// Allocation that ends the process with a message when memory runs out, as the clipper
/// does everywhere; bytes 0 gives a null pointer.
void* gpc_malloc(std::size_t bytes, const char* what);
