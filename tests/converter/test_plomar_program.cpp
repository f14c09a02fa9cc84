// The converter program as the main program starts it: a DXF imported into a drawing through
// it, and its exit codes.
#include "project/DrawingImport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace
{
// Writes three features on the layer "Survey", the line between the two points, so that a test can
// tell the order of the imported entities. The file is complete on return, when the dataset is
// closed.
void WriteDxf(const QString& sPath)
{
    GDALAllRegister();
    GDALDatasetUniquePtr pDs(GetGDALDriverManager()->GetDriverByName("DXF")->Create(
        QFile::encodeName(sPath).constData(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(pDs);
    OGRLayer* pLayer = pDs->CreateLayer("entities", nullptr, wkbUnknown, nullptr);
    for (const char* pszWkt : {"POINT (1 2)", "LINESTRING (0 0,10 0,10 10)", "POINT (3 4)"})
    {
        OGRFeatureUniquePtr pFeature(OGRFeature::CreateFeature(pLayer->GetLayerDefn()));
        pFeature->SetField("Layer", "Survey");
        OGRGeometry* pGeometry = nullptr;
        OGRGeometryFactory::createFromWkt(pszWkt, nullptr, &pGeometry);
        pFeature->SetGeometryDirectly(pGeometry);
        ASSERT_EQ(pLayer->CreateFeature(pFeature.get()), OGRERR_NONE);
    }
}

// Gives the program's exit code, or -1 after a crash, which stays distinct from the codes 0, 1 and
// 2 tested below. The wait ends after 60 seconds at the latest.
int RunPlomar(const QString& sArgument)
{
    QProcess process;
    process.setProgram(ZT_PLOMAR_PATH);
    // The whole line travels as one argument without a shell, so its quotes, bars and spaces reach
    // the program unchanged.
    process.setArguments({sArgument});
    process.start();
    process.waitForFinished(60000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
} // namespace

TEST(PlomarProgram, SitsWhereTheMainProgramLooksForIt)
{
    // The folder and the program share one name, so the path ends in /bin/Plomar/Plomar.
    EXPECT_TRUE(QFileInfo(ZT_PLOMAR_PATH).absolutePath().endsWith("/bin/Plomar"));
    EXPECT_EQ(QFileInfo(ZT_PLOMAR_PATH).fileName(), "Plomar");
}

TEST(PlomarProgram, ImportsAnUpperCaseDxfIntoADrawing)
{
    // The setup is shared by the whole process, so the path is cleared at the end and later tests
    // do not inherit it.
    DrawingConverterSetup().sProgram = ZT_PLOMAR_PATH;
    QTemporaryDir dir;
    const QString sDxf = dir.filePath("Site Plan.DXF");
    WriteDxf(sDxf);

    const VDWG hDrawing = CadCreate();
    // This point is in the drawing before the import, so the final count of 4 is 1 + 3 and shows
    // that the import adds to existing content.
    CadAddPoint(hDrawing, 0, 0, 0);
    std::vector<VHANDLE> entities;
    ASSERT_EQ(ImportDrawingFile(hDrawing, sDxf, &entities), 1);
    ASSERT_EQ(entities.size(), 3u);
    EXPECT_EQ(CadEntityGetType(entities[1]), CAD_ENT_POLYLINE);
    EXPECT_EQ(CadEntityGetLayerID(entities[0]), CadLayerGetID(CadGetLayerByName(hDrawing, "Survey")));
    EXPECT_EQ(CadCountEntities(hDrawing), 4);
    CadDelete(hDrawing);
    DrawingConverterSetup().sProgram.clear();
}

TEST(PlomarProgram, ExitCodeTellsTheResult)
{
    QTemporaryDir dir;
    const QString sDxf = dir.filePath("a.dxf");
    WriteDxf(sDxf);
    QFile bad(dir.filePath("bad.dxf"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("garbage\n");
    bad.close();
    // The child process inherits this variable, so the converter's dialog needs no display; it
    // must be set before the first start.
    qputenv("QT_QPA_PLATFORM", "offscreen");

    EXPECT_EQ(RunPlomar(QString("\"%1\"|\"%2\"|\"Import..\"").arg(sDxf, dir.filePath("a.vec"))), 0);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("a.vec")));
    EXPECT_EQ(RunPlomar(QString("\"%1\"|\"%2\"").arg(bad.fileName(), dir.filePath("b.vec"))), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("b.vec")));
    // A path without a bar is no valid command line, which gives 2, while a failed conversion
    // gives 1.
    EXPECT_EQ(RunPlomar(sDxf), 2);
}
