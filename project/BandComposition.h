#pragma once

// Band names, band composition and display bands of an image, from the image file, its
// companion TIL and IMD metadata and its file name.

#include <QString>

#include <vector>

/// Names every band of the image and classifies its band layout. Outputs are overwritten:
/// `bandNames` one name per band in band order; `sComposition` "PAN", "RGB", "BGR", "RGBN",
/// "BGRN", "NRGB", "MULTI", or else the generic band names joined with "-" (Band_1-Band_2,
/// Red-Green-Blue); "UNDEF" with no names when the image cannot be opened or has no bands;
/// `sMultiBands` the names joined with "-" for "MULTI", else empty.
/// A TIL image takes its layout from the bandId of the TIL, else of the IMD beside it (found
/// whatever the case of its name), with the IMD's band groups for "MULTI"; other images from a
/// tag in the file name (_pan_, _rgb_, _bgr_, _rgbn_, _bgrn_, _psh_). Names that do not match
/// the band count give way to the generic names. Nothing is reported to the user.
void GetImageBandComposition(QString sPath, std::vector<QString>& bandNames, QString& sComposition,
                             QString& sMultiBands);

/// Up to three band names to display, in the order red, green, blue: R-G-B, Red-Green-Blue,
/// PAN, P or Gray when present (exact names), else the first name and, with three or more
/// names, the second and third. Returns 1 when a band was chosen, 0 for an empty list.
int ChooseDisplayBands(std::vector<QString> bandNames, std::vector<QString>& displayBands);

/// The display bands as images and projects keep them: ChooseDisplayBands, three bands then in
/// channel order blue, green, red (reversed), one or two as chosen.
std::vector<QString> StoredDisplayBands(const std::vector<QString>& bandNames);
