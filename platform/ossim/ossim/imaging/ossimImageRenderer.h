#pragma once

#include "ossim/imaging/ossimImageSource.h"

class ossimImageViewTransform;

/// Resampling stage over an image source. Without a view transform (the only form offered)
/// it passes the input's tiles through unchanged.
class ossimImageRenderer : public ossimImageSource
{
public:
    /// The input is not owned and must outlive the renderer; the view transform must be null.
    explicit ossimImageRenderer(ossimImageSource* inputSource = nullptr,
                                ossimImageViewTransform* imageViewTransform = nullptr);

    ossimImageRenderer* dup() const override { return new ossimImageRenderer(*this); }
    void connectMyInputTo(ossimImageSource* inputSource) { m_input = inputSource; }

    ossimRefPtr<ossimImageData> getTile(const ossimIrect& rect, ossim_uint32 resLevel = 0) override;
    ossim_uint32 getNumberOfOutputBands() const override;
    ossimScalarType getOutputScalarType() const override;
    ossimIrect getBoundingRect(ossim_uint32 resLevel = 0) const override;

private:
    ossimImageSource* m_input;
};
