#pragma once

/// One geodetic datum of the datum table, copied by value.
struct EPSGDatum
{
    unsigned char common = 0; ///< 1 for the datums offered first, else 0
    int code = -1;            ///< EPSG datum code; -1 for the undefined datum
    char name[64] = {};       ///< zero-terminated
    char abbreviation[32] = {}; ///< zero-terminated, may be empty
};
