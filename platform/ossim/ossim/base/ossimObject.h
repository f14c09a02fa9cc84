#pragma once

#include "ossim/base/ossimReferenced.h"

/// Base of the reference-counted library objects that can duplicate themselves.
class ossimObject : public ossimReferenced
{
public:
    /// A new copy; the caller owns it.
    virtual ossimObject* dup() const = 0;
};
