#pragma once

/// The program-wide no-value marker of a coordinate: a point that was not measured or that a
/// transform could not map.
inline constexpr double NOT_MEASURED = -1234567890.0;

/// The no-value marker of a height.
inline constexpr double NO_HEIGHT = -9999.0;
