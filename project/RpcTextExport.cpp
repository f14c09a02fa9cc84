/*
 * Turns the RPC model delivered with an image into a text file beside it. The command collects
 * paths from a file dialog and passes them to the batch export, which runs the single-image export
 * once per path. That one opens the image, copies the model's parameters out, formats them in
 * memory and then writes them in one call. No state is kept between images, so a failure costs
 * only the image concerned.
 */
#include "project/RpcTextExport.h"

#include "nertools/nertools.h"
#include "ui/DialogService.h"
#include "ui/MessageBox.h"

#include <ossim/base/ossimRefPtr.h>
#include <ossim/imaging/ossimImageGeometry.h>
#include <ossim/imaging/ossimImageHandler.h>
#include <ossim/imaging/ossimImageHandlerRegistry.h>

#include <QDir>
#include <QFileInfo>

QByteArray FormatRpcText(const ossimRpcModel::rpcModelStruct& m)
{
    QByteArray text;
    // Appends to the local text by reference, so the order of the calls is the order of the lines
    // in the file.
    auto line = [&text](const QString& s) { text += s.toLatin1() + "\r\n"; };
    // "%lf" keeps six decimals: an offset of 48.12345678 is written as 48.123457.
    line(QString::asprintf("LINE_OFF: %lf pixels", m.lineOffset));
    line(QString::asprintf("SAMP_OFF: %lf pixels", m.sampOffset));
    line(QString::asprintf("LAT_OFF: %lf degrees", m.latOffset));
    line(QString::asprintf("LONG_OFF: %lf degrees", m.lonOffset));
    line(QString::asprintf("HEIGHT_OFF: %lf meters", m.hgtOffset));
    line(QString::asprintf("LINE_SCALE: %lf pixels", m.lineScale));
    line(QString::asprintf("SAMP_SCALE: %lf pixels", m.sampScale));
    line(QString::asprintf("LAT_SCALE: %lf degrees", m.latScale));
    line(QString::asprintf("LONG_SCALE: %lf degrees", m.lonScale));
    line(QString::asprintf("HEIGHT_SCALE: %lf meters", m.hgtScale));
    const std::pair<const char*, const double*> sets[] = {{"LINE_NUM_COEFF", m.lineNumCoef},
                                                          {"LINE_DEN_COEFF", m.lineDenCoef},
                                                          {"SAMP_NUM_COEFF", m.sampNumCoef},
                                                          {"SAMP_DEN_COEFF", m.sampDenCoef}};
    for (const auto& [pszName, adCoeff] : sets)
    {
        // Keys count from 1 while the array counts from 0, so adCoeff[0] becomes LINE_NUM_COEFF_1
        // and adCoeff[19] LINE_NUM_COEFF_20. The exponent form keeps small coefficients that "%lf"
        // would round to zero.
        for (int i = 0; i < 20; ++i)
            line(QString::asprintf("%s_%d: %.20e", pszName, i + 1, adCoeff[i]));
    }
    return text;
}

// Only the last extension is dropped: "/d/a.b.tif" gives "/d/a.b_RPC.txt". Images of one folder
// that differ only in extension therefore share one output path.
QString RpcTextPath(const QString& sImage)
{
    const QFileInfo info(sImage);
    return info.dir().filePath(QStringLiteral("%1_RPC.txt").arg(info.completeBaseName()));
}

bool ExportRpcText(const QString& sImage)
{
    // Declared outside the block because only this copy leaves it. The references to the handler
    // and the geometry, from which pRpc is borrowed, end before the file is written.
    ossimRpcModel::rpcModelStruct model;
    {
        ossimRefPtr<ossimImageHandler> pImage =
            ossimImageHandlerRegistry::instance()->open(sImage.toStdString(), true, true);
        if (!pImage.valid())
            return false;
        ossimRefPtr<ossimImageGeometry> pGeometry = pImage->getImageGeometry();
        const auto* pRpc = pGeometry.valid() ? dynamic_cast<const ossimRpcModel*>(pGeometry->getProjection())
                                             : nullptr;
        if (!pRpc)
            return false;
        pRpc->getRpcParameters(model);
    }
    return NvtWriteFileReplacing(RpcTextPath(sImage), FormatRpcText(model)) != 0;
}

int ExportRpcTexts(const QStringList& images)
{
    int nWritten = 0;
    for (const QString& sImage : images)
    {
        // A failed image is skipped and the loop goes on: three images, one without an RPC model,
        // give 2, shown as "2/3 files converted".
        if (ExportRpcText(sImage))
            ++nWritten;
    }
    return nWritten;
}

void RpcGeomToTxtCommand(QWidget* pOwner)
{
    QString sFilter;
    NVT_MakeFilterPair(QStringLiteral("TIFF Image (*.tif)|*.tif||"), 4096, sFilter);
    const QStringList images = UiDialogService().OpenFiles(pOwner, QString(), QString(), sFilter);
    if (images.isEmpty())
        return;
    const int nWritten = ExportRpcTexts(images);
    UiMessageBox(pOwner, QString::asprintf("%d/%d files converted", nWritten, int(images.size())),
                 EMsgButtons::Ok, EMsgIcon::Information);
}
