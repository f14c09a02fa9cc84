#pragma once

#include "ossim/base/ossimIrect.h"
#include "ossim/base/ossimRefPtr.h"
#include "ossim/base/ossimObject.h"
#include "ossim/imaging/ossimImageData.h"

/// Something that delivers tiles of pixels.
class ossimImageSource : public ossimObject
{
public:
    /// The pixels of the rectangle (image coordinates, inclusive) at the resolution level
    /// (0 = full resolution); pixels outside the image hold the null value. A null pointer
    /// when nothing can be delivered.
    virtual ossimRefPtr<ossimImageData> getTile(const ossimIrect& rect, ossim_uint32 resLevel = 0) = 0;
    virtual ossim_uint32 getNumberOfOutputBands() const = 0;
    virtual ossimScalarType getOutputScalarType() const = 0;
    virtual ossimIrect getBoundingRect(ossim_uint32 resLevel = 0) const = 0;
};
