/*
 * Creates image handlers through one process-wide object and passes on only those that managed to
 * open their file; a failed one is destroyed here.
 */
#include "ossim/imaging/ossimImageHandlerRegistry.h"

#include "ossim/imaging/ossimImageHandler.h"

#include <memory>

ossimImageHandlerRegistry* ossimImageHandlerRegistry::instance()
{
    static ossimImageHandlerRegistry registry;
    return &registry;
}

ossimImageHandler* ossimImageHandlerRegistry::open(const ossimFilename& file, bool, bool) const
{
    auto handler = std::make_unique<ossimImageHandler>();
    return handler->open(file) ? handler.release() : nullptr;
}
