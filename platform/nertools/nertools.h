#pragma once

// The utility library: one include for every NVT_* service.
//
// Conventions of the whole library:
// - Where a caller passes a buffer size, the result is a QString& out parameter plus that size
//   nSize (in characters, the terminating zero of a C buffer included): at most nSize - 1
//   characters are stored, the same text a C buffer of nSize characters would hold. The
//   function returns the number of characters stored.
// - Functions that report success return nonzero on success and 0 on failure.
// - Numbers are parsed and written in the C locale (a point as decimal separator), whatever the
//   user's locale.

#include "nertools/Desktop.h"
#include "nertools/Dialogs.h"
#include "nertools/Files.h"
#include "nertools/Mail.h"
#include "nertools/Profile.h"
#include "nertools/SystemInfo.h"
#include "nertools/Text.h"
