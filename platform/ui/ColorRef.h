#pragma once

#include <QColor>

#include <cstdint>

/// A colour as the system stores it: 0x00BBGGRR (red in the low byte), the form kept in the
/// profile and the project files.
using UiColorRef = std::uint32_t;

/// The COLORREF of red, green and blue (0..255 each).
constexpr UiColorRef UiRgb(int nRed, int nGreen, int nBlue)
{
    return static_cast<UiColorRef>((nRed & 0xFF) | ((nGreen & 0xFF) << 8) | ((nBlue & 0xFF) << 16));
}

/// The opaque QColor of a COLORREF; the unused top byte is ignored.
inline QColor UiColorFromRef(UiColorRef cr)
{
    return QColor(static_cast<int>(cr & 0xFF), static_cast<int>((cr >> 8) & 0xFF),
                  static_cast<int>((cr >> 16) & 0xFF));
}

/// The COLORREF of a QColor (alpha dropped).
inline UiColorRef UiRefFromColor(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return UiRgb(rgb.red(), rgb.green(), rgb.blue());
}
