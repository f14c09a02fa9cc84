#pragma once

#include "ossim/base/ossimConstants.h"
#include "ossim/base/ossimIrect.h"
#include "ossim/base/ossimReferenced.h"

#include <vector>

enum ossimDataObjectStatus
{
    OSSIM_STATUS_UNKNOWN = 0,
    OSSIM_NULL = 1,    ///< no buffer
    OSSIM_EMPTY = 2,   ///< every pixel is the null value (nothing of the image inside)
    OSSIM_PARTIAL = 3, ///< part of the rectangle lies outside the image
    OSSIM_FULL = 4
};

/// A tile: one buffer per band, row after row (element r * width + c is row r, column c of
/// the tile's rectangle), samples of the tile's scalar type.
class ossimImageData : public ossimReferenced
{
public:
    /// Buffers allocated and set to each band's null value.
    ossimImageData(ossimScalarType scalar, ossim_uint32 bands, const ossimIrect& rect,
                   const std::vector<double>& nullValues);

    ossimScalarType getScalarType() const { return m_scalar; }
    ossim_uint32 getNumberOfBands() const { return static_cast<ossim_uint32>(m_buffers.size()); }
    ossim_uint32 getWidth() const { return m_rect.width(); }
    ossim_uint32 getHeight() const { return m_rect.height(); }
    const ossimIrect& getImageRectangle() const { return m_rect; }
    ossimIpt getOrigin() const { return m_rect.ul(); }
    ossim_uint32 getScalarSizeInBytes() const { return static_cast<ossim_uint32>(ossimScalarSizeInBytes(m_scalar)); }
    ossim_uint32 getSizePerBand() const { return getWidth() * getHeight(); }
    ossim_uint32 getSizePerBandInBytes() const { return getSizePerBand() * getScalarSizeInBytes(); }
    double getNullPix(ossim_uint32 band) const { return band < m_nulls.size() ? m_nulls[band] : 0.0; }

    /// Start of a band's buffer; nullptr for a band that does not exist.
    void* getBuf(ossim_uint32 band);
    const void* getBuf(ossim_uint32 band) const;
    /// One sample as a double; NaN outside the tile or the bands.
    double getPix(const ossimIpt& imagePoint, ossim_uint32 band) const;

    ossimDataObjectStatus getDataObjectStatus() const { return m_status; }
    void setDataObjectStatus(ossimDataObjectStatus s) { m_status = s; }

private:
    ossimScalarType m_scalar;
    ossimIrect m_rect;
    std::vector<double> m_nulls;
    std::vector<std::vector<unsigned char>> m_buffers;
    ossimDataObjectStatus m_status = OSSIM_STATUS_UNKNOWN;
};
