/*
 * Forwards tile, band, type and bounds requests unchanged to an input held as a plain pointer.
 * Without an input it answers with a null tile, zero bands, the unknown type or a default
 * rectangle.
 */
#include "ossim/imaging/ossimImageRenderer.h"

ossimImageRenderer::ossimImageRenderer(ossimImageSource* inputSource, ossimImageViewTransform*)
    : m_input(inputSource)
{
}

ossimRefPtr<ossimImageData> ossimImageRenderer::getTile(const ossimIrect& rect, ossim_uint32 resLevel)
{
    return m_input ? m_input->getTile(rect, resLevel) : ossimRefPtr<ossimImageData>();
}

ossim_uint32 ossimImageRenderer::getNumberOfOutputBands() const
{
    return m_input ? m_input->getNumberOfOutputBands() : 0;
}

ossimScalarType ossimImageRenderer::getOutputScalarType() const
{
    return m_input ? m_input->getOutputScalarType() : OSSIM_SCALAR_UNKNOWN;
}

ossimIrect ossimImageRenderer::getBoundingRect(ossim_uint32 resLevel) const
{
    return m_input ? m_input->getBoundingRect(resLevel) : ossimIrect();
}
