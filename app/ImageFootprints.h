#pragma once

// The footprints and thumbnails of the project images in the overview drawing.

class CProgressSink;
class CProjectState;

/// Rebuilds, for every image of the project, its footprint (a closed polyline of 12 border
/// samples on the ground, filled when the image is used, user data 10000) and its thumbnail
/// (an image placement of its overview picture), both in map coordinates on a locked layer
/// named after the image. Images without an RPC model keep none. Does nothing without the
/// WGS84-to-project transformation or without an overview drawing. When an image layer was
/// created the fixed layers are brought into their order. Purges, regenerates and zooms the
/// drawing to its extents and logs "%d image bounds updated".
/// @param pProgress  may be null; positions 0 .. image count.
/// @param bShowFootprints, bShowPreviews  the check states of the "Foot Prints" and
///        "Image Preview" toggles (visibility of the new entities).
void UpdateImageFootprints(CProjectState& state, CProgressSink* pProgress, int bShowFootprints,
                           int bShowPreviews);
