#pragma once

#include "ossim/base/ossimFilename.h"

class ossimImageHandler;

/// Opens image files; every raster format GDAL reads is offered.
class ossimImageHandlerRegistry
{
public:
    static ossimImageHandlerRegistry* instance();
    /// A new handler over the file, or nullptr when it cannot be opened. The caller owns the
    /// handler (delete it, or hold it in an ossimRefPtr). The two flags are accepted for the
    /// callers' sake: GDAL picks the driver and finds overviews itself.
    ossimImageHandler* open(const ossimFilename& file, bool trySuffixFirst = true, bool openOverview = true) const;
};
