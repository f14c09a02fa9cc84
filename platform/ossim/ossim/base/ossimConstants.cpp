/*
 * Maps a pixel scalar type to the bytes one sample takes. The switch has no default branch, so a
 * number outside the enum also ends at the final 0.
 */
#include "ossim/base/ossimConstants.h"

int ossimScalarSizeInBytes(ossimScalarType type)
{
    switch (type)
    {
    case OSSIM_UINT8:
    case OSSIM_SINT8:
        return 1;
    case OSSIM_UINT16:
    case OSSIM_SINT16:
    case OSSIM_USHORT11:
        return 2;
    case OSSIM_UINT32:
    case OSSIM_SINT32:
    case OSSIM_FLOAT32:
    case OSSIM_NORMALIZED_FLOAT:
    // A complex sample counts both parts: two 16-bit integers make 4 bytes.
    case OSSIM_CINT16:
        return 4;
    case OSSIM_UINT64:
    case OSSIM_SINT64:
    case OSSIM_FLOAT64:
    case OSSIM_NORMALIZED_DOUBLE:
    case OSSIM_CINT32:
    case OSSIM_CFLOAT32:
        return 8;
    case OSSIM_CFLOAT64:
        return 16;
    case OSSIM_SCALAR_UNKNOWN:
        break;
    }
    return 0;
}
