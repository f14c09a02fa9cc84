#pragma once

#include "ossim/base/ossimFilename.h"

#include <string>

class ossimRpcModel;

/// RPC00B metadata of an image in the forms satellite products deliver it.
namespace ossimRpcMetadataReader
{
/// From GDAL's "RPC" metadata domain (TIFF tags, sidecars and product metadata that GDAL read).
bool fromGdalMetadata(char** rpcMetadata, ossimRpcModel& model, std::string& error);
/// From an RPB sidecar ("lineOffset = ...;", "lineNumCoef = ( ... );").
bool fromRpbFile(const ossimFilename& file, ossimRpcModel& model, std::string& error);
/// From an "_RPC.TXT" sidecar ("LINE_OFF: ..." and "LINE_NUM_COEFF_1: ..." lines).
bool fromRpcTxtFile(const ossimFilename& file, ossimRpcModel& model, std::string& error);
/// The image's companion RPB or _RPC.TXT file, found whatever the case of its name; for a
/// .TIL the RPB of the same title. Empty when there is none.
ossimFilename findCompanion(const ossimFilename& image);
/// Reads the companion, whichever kind it is.
bool fromCompanion(const ossimFilename& companion, ossimRpcModel& model, std::string& error);
}
