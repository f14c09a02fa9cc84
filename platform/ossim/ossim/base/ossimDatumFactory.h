#pragma once

#include "ossim/base/ossimDatum.h"

/// Process-wide source of datums.
class ossimDatumFactory
{
public:
    static ossimDatumFactory* instance();
    /// The WGS84 datum; lives for the whole process.
    const ossimDatum* wgs84() const;
    /// The datum of that code ("WGS84" only); nullptr for any other.
    const ossimDatum* create(const ossimString& code) const;
};
