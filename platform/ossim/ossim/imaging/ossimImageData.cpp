/*
 * Holds the samples of a tile as raw bytes, one buffer per band, and converts them to and from
 * double according to the scalar type. The constructor sizes each buffer and fills it with the
 * band's null value, so a new tile reads as empty until someone writes through getBuf. Writing
 * there does not change the status; whoever fills the tile sets it. The type switches of the
 * constructor and getPix have to stay in step.
 */
#include "ossim/imaging/ossimImageData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace
{
// Fills the whole buffer with one value converted to T. A NaN null value cannot be held by an
// integer type and becomes 0, while floating-point types keep it; 70000 on 16-bit unsigned samples
// becomes 65535.
template <class T>
void fillAs(std::vector<unsigned char>& buf, double value)
{
    // A null value outside the sample type's range (a nodata of -9999 on unsigned samples)
    // is held at the nearest value the type has; converting it directly is undefined.
    T v = 0;
    if constexpr (std::is_floating_point_v<T>)
        v = static_cast<T>(value);
    else if (!std::isnan(value))
        v = static_cast<T>(std::clamp(value, static_cast<double>(std::numeric_limits<T>::lowest()),
                                      static_cast<double>(std::numeric_limits<T>::max())));
    T* p = reinterpret_cast<T*>(buf.data());
    const std::size_t n = buf.size() / sizeof(T);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = v;
}

// Copies the bytes into a T instead of casting the pointer, so p needs no particular alignment.
template <class T>
double readAs(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
}
}

ossimImageData::ossimImageData(ossimScalarType scalar, ossim_uint32 bands, const ossimIrect& rect,
                               const std::vector<double>& nullValues)
    : m_scalar(scalar), m_rect(rect), m_nulls(nullValues)
{
    // Bands without a given null value get 0, and surplus values are dropped, so m_nulls has one
    // entry per band.
    m_nulls.resize(bands, 0.0);
    // The cast comes first so that the product is formed in size_t and not in 32 bits, where a
    // large rectangle could wrap.
    const std::size_t bytes = static_cast<std::size_t>(rect.width()) * rect.height() * ossimScalarSizeInBytes(scalar);
    m_buffers.resize(bands);
    for (ossim_uint32 b = 0; b < bands; ++b)
    {
        std::vector<unsigned char>& buf = m_buffers[b];
        buf.assign(bytes, 0);
        switch (scalar)
        {
        case OSSIM_UINT8: fillAs<ossim_uint8>(buf, m_nulls[b]); break;
        case OSSIM_SINT8: fillAs<ossim_int8>(buf, m_nulls[b]); break;
        case OSSIM_UINT16:
        case OSSIM_USHORT11: fillAs<ossim_uint16>(buf, m_nulls[b]); break;
        case OSSIM_SINT16: fillAs<ossim_int16>(buf, m_nulls[b]); break;
        case OSSIM_UINT32: fillAs<ossim_uint32>(buf, m_nulls[b]); break;
        case OSSIM_SINT32: fillAs<ossim_int32>(buf, m_nulls[b]); break;
        case OSSIM_FLOAT32:
        case OSSIM_NORMALIZED_FLOAT: fillAs<float>(buf, m_nulls[b]); break;
        case OSSIM_FLOAT64:
        case OSSIM_NORMALIZED_DOUBLE: fillAs<double>(buf, m_nulls[b]); break;
        // Other scalar types keep the zero bytes assigned above.
        default: break;
        }
    }
    m_status = bands > 0 ? OSSIM_EMPTY : OSSIM_NULL;
}

void* ossimImageData::getBuf(ossim_uint32 band)
{
    return band < m_buffers.size() ? m_buffers[band].data() : nullptr;
}

const void* ossimImageData::getBuf(ossim_uint32 band) const
{
    return band < m_buffers.size() ? m_buffers[band].data() : nullptr;
}

double ossimImageData::getPix(const ossimIpt& ip, ossim_uint32 band) const
{
    if (band >= m_buffers.size() || !m_rect.pointWithin(ip))
        return ossim::nan();
    // The point is in image coordinates, so the tile's corner is subtracted first. In a tile 256
    // wide with its corner at (100, 200), the point (103, 202) is element 2 * 256 + 3 = 515, at
    // byte 1030 for 16-bit samples.
    const std::size_t index =
        static_cast<std::size_t>(ip.y - m_rect.ul().y) * getWidth() + static_cast<std::size_t>(ip.x - m_rect.ul().x);
    const unsigned char* p = m_buffers[band].data() + index * getScalarSizeInBytes();
    switch (m_scalar)
    {
    case OSSIM_UINT8: return readAs<ossim_uint8>(p);
    case OSSIM_SINT8: return readAs<ossim_int8>(p);
    case OSSIM_UINT16:
    case OSSIM_USHORT11: return readAs<ossim_uint16>(p);
    case OSSIM_SINT16: return readAs<ossim_int16>(p);
    case OSSIM_UINT32: return readAs<ossim_uint32>(p);
    case OSSIM_SINT32: return readAs<ossim_int32>(p);
    case OSSIM_FLOAT32:
    case OSSIM_NORMALIZED_FLOAT: return readAs<float>(p);
    case OSSIM_FLOAT64:
    case OSSIM_NORMALIZED_DOUBLE: return readAs<double>(p);
    default: return ossim::nan();
    }
}
