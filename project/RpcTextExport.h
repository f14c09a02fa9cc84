#pragma once

// The RPC text export: the RPC model of images written as "<folder>/<title>_RPC.txt" beside
// them, one "NAME: value" line per parameter.

#include <ossim/projection/ossimRpcModel.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

class QWidget;

/// The text of one model: offsets and scales with "%lf", the 80 coefficients with "%.20e",
/// lines ending with CR LF.
QByteArray FormatRpcText(const ossimRpcModel::rpcModelStruct& model);

/// "<folder>/<title>_RPC.txt" of an image path.
QString RpcTextPath(const QString& sImage);

/// Writes the RPC text of one image (opened through the image handlers; it needs an RPC model).
/// False when the image cannot be opened, has no RPC model or the file cannot be written; a
/// failed write leaves no partial file.
bool ExportRpcText(const QString& sImage);

/// Exports each image; the number of files written.
int ExportRpcTexts(const QStringList& images);

/// The "RPC geom to txt" command: asks for TIFF images, exports them and shows
/// "%d/%d files converted".
void RpcGeomToTxtCommand(QWidget* pOwner);
