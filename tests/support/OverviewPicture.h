#pragma once

#include <QString>

/// Writes a quarter-size 8-bit JPEG of sImage at sJpeg, as the overview pictures delivered beside
/// an image are. Returns false when the image does not open or the picture cannot be written.
bool MakeOverviewPicture(const QString& sImage, const QString& sJpeg);
