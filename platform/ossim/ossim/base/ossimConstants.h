/*
 * Gives the pixel and geometry code its fixed-width number names, the scalar type numbers, the
 * WGS84 ellipsoid and the angle and NaN helpers. ossimScalarSizeInBytes turns a scalar type into a
 * sample size, so a new enumerator needs a case there too, or its size is 0.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

using ossim_int8 = std::int8_t;
using ossim_uint8 = std::uint8_t;
using ossim_int16 = std::int16_t;
using ossim_uint16 = std::uint16_t;
using ossim_int32 = std::int32_t;
using ossim_uint32 = std::uint32_t;
using ossim_int64 = std::int64_t;
using ossim_uint64 = std::uint64_t;
using ossim_float32 = float;
using ossim_float64 = double;

/// Pixel scalar types. The numbers are stored in project files: never renumber.
enum ossimScalarType
{
    OSSIM_SCALAR_UNKNOWN = 0,
    OSSIM_UINT8 = 1,
    OSSIM_SINT8 = 2,
    OSSIM_UINT16 = 3,
    OSSIM_SINT16 = 4,
    OSSIM_UINT32 = 5,
    OSSIM_SINT32 = 6,
    OSSIM_UINT64 = 7,
    OSSIM_SINT64 = 8,
    OSSIM_FLOAT32 = 9,
    OSSIM_FLOAT64 = 10,
    OSSIM_CINT16 = 11,
    OSSIM_CINT32 = 12,
    OSSIM_CFLOAT32 = 13,
    OSSIM_CFLOAT64 = 14,
    OSSIM_NORMALIZED_FLOAT = 15,
    OSSIM_NORMALIZED_DOUBLE = 16,
    OSSIM_USHORT11 = 17
};

/// Bytes of one sample of the type; 0 for OSSIM_SCALAR_UNKNOWN.
int ossimScalarSizeInBytes(ossimScalarType type);

/// WGS84 ellipsoid.
constexpr double OSSIM_WGS84_A = 6378137.0;
// Flattening (a - b) / a; with the semi-major axis above it gives a semi-minor axis of about
// 6356752.314 m.
constexpr double OSSIM_WGS84_F = 1.0 / 298.257223563;

namespace ossim
{
// NaN compares unequal even to itself, so test for it with isnan, not with ==.
inline double nan() { return std::numeric_limits<double>::quiet_NaN(); }
inline bool isnan(double v) { return std::isnan(v); }
constexpr double DEG_PER_RAD = 57.295779513082320876798154814105;
constexpr double RAD_PER_DEG = 0.017453292519943295769236907684886;
}
