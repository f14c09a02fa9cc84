// The RPC text export: the triplet's models as text, with the coefficients GDAL reads.
#include "project/RpcTextExport.h"

#include "support/TestData.h"
#include "ui/DialogService.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <gdal_alg.h>

#include <map>

namespace
{
/// "NAME: value" lines of a file, split at CR LF.
std::map<QString, QString> ReadPairs(const QString& sPath, bool& bCrLf)
{
    QFile f(sPath);
    std::map<QString, QString> pairs;
    // An unopened file gives an empty map and leaves bCrLf as the caller set it, so the caller
    // starts it at false.
    if (!f.open(QIODevice::ReadOnly))
        return pairs;
    const QByteArray text = f.readAll();
    // Equal counts mean no LF stands without its CR. The ending is tested too because an empty
    // text has 0 of both and would pass on the counts.
    bCrLf = text.count("\r\n") == text.count('\n') && text.endsWith("\r\n");
    for (const QByteArray& line : text.split('\n'))
    {
        // The split at LF leaves the CR on the line, and trimmed() takes it off the value. Lines
        // with no ": " or with nothing before it are skipped, such as the empty piece after the
        // last LF.
        const qsizetype n = line.indexOf(": ");
        if (n > 0)
            pairs[QString::fromLatin1(line.left(n))] = QString::fromLatin1(line.mid(n + 2)).trimmed();
    }
    return pairs;
}
} // namespace

TEST(RpcTextExport, WritesTheTripletModelsAndSkipsImagesWithoutRpc)
{
    QTemporaryDir dir;
    QStringList images;
    for (int i = 1; i <= 3; ++i)
    {
        const QString sImage = dir.filePath(QString("Img.0%1.tif").arg(i));
        // The images are copied because the export writes its text beside the image. The dot in
        // "Img.01.tif" checks that just the last suffix goes: the text is "Img.01_RPC.txt".
        ASSERT_TRUE(QFile::copy(TestDataPath(QString("pleiades-triplet/img_0%1.tif").arg(i)), sImage));
        images << sImage;
    }
    // Without registered drivers GetDriverByName would find no GTiff driver for the next step.
    GDALAllRegister();
    const QString sPlain = dir.filePath("plain.tif");
    // The temporary owner closes the dataset at the end of the statement, so the TIFF is on disk
    // before the export opens it.
    GDALDatasetUniquePtr(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        sPlain.toUtf8().constData(), 8, 8, 1, GDT_Byte, nullptr));
    // Standing second of four, the image without a model shows that the export goes on after a
    // skip.
    images.insert(1, sPlain);

    CScriptedDialogService dialogs;
    CDialogServiceGuard dialogGuard(dialogs);
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard boxGuard(boxes);
    dialogs.QueuePaths(images);
    RpcGeomToTxtCommand(nullptr);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].sText, "3/4 files converted");
    EXPECT_EQ(boxes.Shown()[0].eIcon, EMsgIcon::Information);
    EXPECT_EQ(dialogs.Requests()[0].eKind, CScriptedDialogService::EKind::OpenFiles);
    EXPECT_EQ(dialogs.Requests()[0].sFilter, "TIFF Image (*.tif)");
    EXPECT_FALSE(QFile::exists(dir.filePath("plain_RPC.txt")));

    for (int i = 1; i <= 3; ++i)
    {
        SCOPED_TRACE(i);
        const QString sText = dir.filePath(QString("Img.0%1_RPC.txt").arg(i));
        // The inserted plain image shifts the list: i = 1 is at index 0, while 2 and 3 are at
        // their own index.
        EXPECT_EQ(RpcTextPath(images[i == 1 ? 0 : i]), sText);
        bool bCrLf = false;
        const std::map<QString, QString> pairs = ReadPairs(sText, bCrLf);
        EXPECT_TRUE(bCrLf);
        // 10 scalars and 4 sets of 20 coefficients make 90 names.
        ASSERT_EQ(pairs.size(), 90u);

        GDALDatasetUniquePtr pDs(GDALDataset::Open(images[i == 1 ? 0 : i].toUtf8().constData()));
        GDALRPCInfoV2 rpc{};
        ASSERT_TRUE(GDALExtractRPCInfoV2(pDs->GetMetadata("RPC"), &rpc));
        const std::pair<const char*, double> scalars[] = {
            {"LINE_OFF", rpc.dfLINE_OFF},     {"SAMP_OFF", rpc.dfSAMP_OFF},     {"LAT_OFF", rpc.dfLAT_OFF},
            {"LONG_OFF", rpc.dfLONG_OFF},     {"HEIGHT_OFF", rpc.dfHEIGHT_OFF}, {"LINE_SCALE", rpc.dfLINE_SCALE},
            {"SAMP_SCALE", rpc.dfSAMP_SCALE}, {"LAT_SCALE", rpc.dfLAT_SCALE},   {"LONG_SCALE", rpc.dfLONG_SCALE},
            {"HEIGHT_SCALE", rpc.dfHEIGHT_SCALE}};
        for (const auto& [pszName, dValue] : scalars)
        {
            const QString sLine = pairs.at(pszName);
            // The number ends at the first space, before the unit. It is compared as text because
            // "%lf" keeps six decimals, which may not read back to the same double.
            EXPECT_EQ(sLine.section(' ', 0, 0), QString::asprintf("%lf", dValue)) << pszName;
            EXPECT_TRUE(sLine.endsWith(" pixels") || sLine.endsWith(" degrees") || sLine.endsWith(" meters"));
        }
        const std::pair<const char*, const double*> sets[] = {{"LINE_NUM_COEFF_", rpc.adfLINE_NUM_COEFF},
                                                              {"LINE_DEN_COEFF_", rpc.adfLINE_DEN_COEFF},
                                                              {"SAMP_NUM_COEFF_", rpc.adfSAMP_NUM_COEFF},
                                                              {"SAMP_DEN_COEFF_", rpc.adfSAMP_DEN_COEFF}};
        for (const auto& [pszName, adValues] : sets)
        {
            for (int k = 0; k < 20; ++k)
            {
                // Names count from 1 and the arrays from 0, so k = 0 is LINE_NUM_COEFF_1.
                const QString sKey = QString("%1%2").arg(pszName).arg(k + 1);
                // Twenty decimals in exponent form are more than the 17 significant digits a
                // double needs, so exact equality holds.
                EXPECT_EQ(pairs.at(sKey).toDouble(), adValues[k]) << sKey.toStdString();
                EXPECT_EQ(pairs.at(sKey), QString::asprintf("%.20e", adValues[k]));
            }
        }
    }

    // The summary of the first run must go, or the check that a cancelled dialog shows no box
    // would count it.
    boxes.Clear();
    dialogs.QueueCancel();
    RpcGeomToTxtCommand(nullptr);
    EXPECT_TRUE(boxes.Shown().empty());
}
