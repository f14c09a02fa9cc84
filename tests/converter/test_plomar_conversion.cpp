// The converter's logic: its command line, the accepted extension pairs, a DXF through `.vec`
// and back, the load/save events on the progress, and what a failure leaves behind.
#include "converter/PlomarCommandLine.h"
#include "converter/PlomarConversion.h"
#include "converter/PlomarDlg.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
/// Records what a conversion shows on its progress.
class CRecordingProgress : public CProgressSink
{
public:
    // Range calls are dropped on purpose; the calls that matter share one list, so a test can
    // check the order between positions, timer resets and texts.
    void SetRange(int, int) override {}
    void SetPos(int nPos) override { calls.push_back("pos " + std::to_string(nPos)); }
    void ResetTimer() override { calls.push_back("timer"); }
    void SetOperationText(const QString& s) override { calls.push_back("text " + s.toStdString()); }
    std::vector<std::string> calls;
};

/// A DXF written by OGR: two points and a closed polyline on "Roads", an open polyline on
/// "Wells".
void WriteOgrDxf(const QString& sPath)
{
    // The driver lookup below returns null until GDAL's drivers are registered. A failed ASSERT in
    // this helper leaves only the helper, so the calling test goes on.
    GDALAllRegister();
    GDALDriver* pDriver = GetGDALDriverManager()->GetDriverByName("DXF");
    ASSERT_NE(pDriver, nullptr);
    // GDAL takes the path as bytes in the file system's encoding. The zero sizes and unknown type
    // stand for a dataset without raster. The file is complete once pDs is destroyed on return, so
    // callers may open it right after the call.
    GDALDatasetUniquePtr pDs(pDriver->Create(QFile::encodeName(sPath).constData(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(pDs);
    OGRLayer* pLayer = pDs->CreateLayer("entities", nullptr, wkbUnknown, nullptr);
    ASSERT_NE(pLayer, nullptr);
    const struct
    {
        const char* pszLayer;
        const char* pszWkt;
    } features[] = {
        {"Roads", "POINT (10 20)"},
        {"Roads", "POINT (-5.5 7.25)"},
        {"Roads", "LINESTRING (0 0,100 0,100 50,0 50,0 0)"},
        {"Wells", "LINESTRING (1 1,2 3,5 8)"},
    };
    for (const auto& f : features)
    {
        OGRFeatureUniquePtr pFeature(OGRFeature::CreateFeature(pLayer->GetLayerDefn()));
        pFeature->SetField("Layer", f.pszLayer);
        OGRGeometry* pGeometry = nullptr;
        ASSERT_EQ(OGRGeometryFactory::createFromWkt(f.pszWkt, nullptr, &pGeometry), OGRERR_NONE);
        // The feature takes ownership of the geometry here, so it must not be freed separately;
        // the unique pointer releases both at the end of each pass.
        pFeature->SetGeometryDirectly(pGeometry);
        ASSERT_EQ(pLayer->CreateFeature(pFeature.get()), OGRERR_NONE);
    }
}

/// Layer and geometry of every feature of a DXF, as OGR reads it.
std::vector<std::string> ReadOgrDxf(const QString& sPath)
{
    std::vector<std::string> features;
    GDALDatasetUniquePtr pDs(GDALDataset::Open(QFile::encodeName(sPath).constData(), GDAL_OF_VECTOR));
    // An unreadable file gives an empty list instead of a failure, so callers must also check the
    // count.
    if (!pDs)
        return features;
    OGRLayer* pLayer = pDs->GetLayer(0);
    for (const auto& pFeature : *pLayer)
    {
        // The CAD drawing keeps a z for every vertex; OGR's own DXF has none.
        std::unique_ptr<OGRGeometry> pGeometry(pFeature->GetGeometryRef()->clone());
        pGeometry->flattenTo2D();
        char* pszWkt = nullptr;
        // OGR allocates the text, which is why CPLFree releases it after the copy into the list.
        pGeometry->exportToWkt(&pszWkt);
        features.push_back(std::string(pFeature->GetFieldAsString("Layer")) + " " + pszWkt);
        CPLFree(pszWkt);
    }
    return features;
}
} // namespace

TEST(PlomarCommandLine, SplitsAtTheFirstBarsAfterRemovingEveryQuote)
{
    // Quotes go first, then the first two bars split the line. In the fourth case the stray quote
    // inside x".dxf vanishes and the third bar stays in the caption, giving "cap|tion". Without a
    // second bar the caption is "Plomar", but a second bar with nothing after it gives an empty
    // one. An empty source or target refuses the line, so a pair of quoted empty names, reduced to
    // a lone bar, fails.
    const struct
    {
        const char* pszLine;
        bool bOk;
        const char* pszSource;
        const char* pszTarget;
        const char* pszCaption;
    } cases[] = {
        {R"("C:\a\x.dwg"|"C:\t\y.vec"|"Import..")", true, R"(C:\a\x.dwg)", R"(C:\t\y.vec)", "Import.."},
        {"/a/x.dwg|/t/y.vec", true, "/a/x.dwg", "/t/y.vec", "Plomar"},
        {R"(x.dwg|y.dxf)", true, "x.dwg", "y.dxf", "Plomar"},
        {R"(/a b/x".dxf|"/t/y.vec"|cap|tion)", true, "/a b/x.dxf", "/t/y.vec", "cap|tion"},
        {R"(""|"")", false, "", "", ""},
        {R"(a|b|)", true, "a", "b", ""},
        {"", false, "", "", ""},
        {R"("""")", false, "", "", ""},
        {"x.dwg y.vec", false, "", "", ""},
        {"|y.vec", false, "", "", ""},
        {"x.dwg|", false, "", "", ""},
        {"x.dwg||caption", false, "", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszLine);
        // The marker values show that a refused line leaves the caller's source as it was.
        CPlomarCommandLine line{"untouched", "untouched", "untouched"};
        ASSERT_EQ(ParsePlomarCommandLine(QString::fromUtf8(c.pszLine), line), c.bOk);
        if (!c.bOk)
        {
            EXPECT_EQ(line.sSource, "untouched");
            continue;
        }
        EXPECT_EQ(line.sSource, QString::fromUtf8(c.pszSource));
        EXPECT_EQ(line.sTarget, QString::fromUtf8(c.pszTarget));
        EXPECT_EQ(line.sCaption, QString::fromUtf8(c.pszCaption));
    }
    // The first argument, the program's name, is dropped and the rest are joined with one space.
    // Quotes survive here, as removing them is the parser's work.
    EXPECT_EQ(JoinPlomarArguments({"Plomar", "\"a b\"|\"c\"", "|x"}), "\"a b\"|\"c\" |x");
}

TEST(PlomarConversion, AcceptsOnlyVecToDrawingAndBack)
{
    // Extensions compare without regard to case and must match whole, so .vecx is refused. A .dwg
    // target is accepted from .vec but its written name ends in .dxf, as /t/b.DWG becomes
    // /t/b.dxf. The written name is checked for refused pairs too, since it depends on the target
    // alone.
    const struct
    {
        const char* pszSource;
        const char* pszTarget;
        bool bAccepted;
        const char* pszWritten;
    } cases[] = {
        {"a.DXF", "b.VEC", true, "b.VEC"},
        {"a.dwg", "b.vec", true, "b.vec"},
        {"a.Vec", "b.dxf", true, "b.dxf"},
        {"a.vec", "/t/b.DWG", true, "/t/b.dxf"},
        {"a.dwg", "b.dxf", false, "b.dxf"},
        {"a.vec", "b.vec", false, "b.vec"},
        {"a.dxf", "b.dxf", false, "b.dxf"},
        {"a.shp", "b.vec", false, "b.vec"},
        {"a.vec", "b.vecx", false, "b.vecx"},
        {"a", "b.vec", false, "b.vec"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.pszSource) + " -> " + c.pszTarget);
        EXPECT_EQ(IsConvertiblePair(c.pszSource, c.pszTarget), c.bAccepted);
        EXPECT_EQ(WrittenTargetPath(c.pszTarget), QString::fromUtf8(c.pszWritten));
    }
}

TEST(PlomarConversion, DxfToVecAndBackKeepsLayersAndGeometryAndShowsEachStage)
{
    QTemporaryDir dir;
    const QString sDxf = dir.filePath("source.dxf");
    const QString sVec = dir.filePath("drawing.VEC");
    const QString sBack = dir.filePath("back.dwg");   // written as back.dxf
    WriteOgrDxf(sDxf);

    CRecordingProgress progress;
    ASSERT_EQ(CPlomarConversion(sDxf, sVec, progress).Convert(), 1);
    // The temporary conversion was destroyed at the end of the previous statement, so no current
    // one may remain registered.
    EXPECT_EQ(CPlomarConversion::Current(), nullptr);
    ASSERT_FALSE(progress.calls.empty());
    // Each operation starts with its text, position 0 and a new estimate, and ends cleared.
    const std::vector<std::string> start = {"text Converting file..", "pos 0", "timer"};
    // Compares only the first three calls, as the number of positions reported later is not fixed
    // by this test.
    EXPECT_TRUE(std::equal(start.begin(), start.end(), progress.calls.begin()));
    EXPECT_NE(std::find(progress.calls.begin(), progress.calls.end(), "text Saving file.."), progress.calls.end());
    const std::vector<std::string> end = {"text ", "pos 0"};
    // The last two calls must be an empty text and position 0, with no timer reset after them.
    EXPECT_TRUE(std::equal(end.begin(), end.end(), progress.calls.end() - 2));

    VDWG hDrawing = CadCreate();
    ASSERT_EQ(CadFileOpen(hDrawing, 0, sVec), 1);
    // Two points, the closed polyline and the open one make four entities; a polyline split into
    // segments would raise the count.
    EXPECT_EQ(CadCountEntities(hDrawing), 4);
    EXPECT_NE(CadGetLayerByName(hDrawing, "Roads"), 0u);
    EXPECT_NE(CadGetLayerByName(hDrawing, "Wells"), 0u);
    CadDelete(hDrawing);

    ASSERT_EQ(CPlomarConversion(sVec, sBack, progress).Convert(), 1);
    // Nothing may appear under the requested .dwg name, because the drawing goes to back.dxf.
    EXPECT_FALSE(QFileInfo::exists(sBack));
    // The lists hold layer and WKT in file order, so a changed order, layer or coordinate fails
    // the comparison.
    EXPECT_EQ(ReadOgrDxf(dir.filePath("back.dxf")), ReadOgrDxf(sDxf));
    // Guards the comparison above, which two unreadable files would also pass with two empty
    // lists.
    EXPECT_EQ(ReadOgrDxf(sDxf).size(), 4u);
}

TEST(PlomarConversion, FailuresAndRefusedPairsLeaveAnExistingTargetAsItWas)
{
    QTemporaryDir dir;
    CRecordingProgress progress;
    const QString sTarget = dir.filePath("out.vec");
    // The file closes when the lambda returns, so the bytes are on disk before a conversion reads
    // them.
    auto writeFile = [](const QString& sPath, const QByteArray& bytes) {
        QFile f(sPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    writeFile(sTarget, "earlier");
    // The header breaks off after a group code that has no value, and no entities follow.
    writeFile(dir.filePath("bad.dxf"), "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n");
    // Damaged inside an entity: OGR would stop there, so only a part would be converted.
    writeFile(dir.filePath("cut.dxf"),
              "0\nSECTION\n2\nENTITIES\n0\nPOINT\n8\nA\n10\n1.0\n20\n2.0\n0\nLINE\n8\n0\n10\nabc\n");
    for (const char* source : {"bad.dxf", "cut.dxf", "missing.dwg", "missing.vec"})
    {
        SCOPED_TRACE(source);
        // A .vec source needs a drawing target; with out.vec the pair itself would be refused and
        // the missing source never tried.
        const QString sOut = QString(source).endsWith(".vec") ? dir.filePath("target.dxf") : sTarget;
        // out.vec is written once before the loop and not renewed, so its content must survive all
        // three failures that aim at it.
        if (sOut != sTarget)
            writeFile(sOut, "earlier");
        EXPECT_EQ(CPlomarConversion(dir.filePath(source), sOut, progress).Convert(), 0);
        QFile target(sOut);
        ASSERT_TRUE(target.open(QIODevice::ReadOnly)) << "an existing target is not deleted";
        EXPECT_EQ(target.readAll(), "earlier");
    }
    // Makes sure the file is absent beforehand, or the check after the conversion would prove
    // nothing.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("new.vec")));
    EXPECT_EQ(CPlomarConversion(dir.filePath("bad.dxf"), dir.filePath("new.vec"), progress).Convert(), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("new.vec"))) << "nothing partial is written";

    // DWG to DXF is no accepted pair: the existing file stays, nothing is reported.
    const QString sDxfTarget = dir.filePath("keep.dxf");
    QFile keep(sDxfTarget);
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("keep");
    keep.close();
    // The failures above left their calls in the list; only an empty start can show that a refused
    // pair reports nothing.
    progress.calls.clear();
    EXPECT_EQ(CPlomarConversion(dir.filePath("x.dwg"), sDxfTarget, progress).Convert(), 0);
    // The four bytes are the word "keep" written above.
    EXPECT_EQ(QFileInfo(sDxfTarget).size(), 4);
    EXPECT_TRUE(progress.calls.empty());
}

TEST(PlomarDialog, ConvertsOnItsFirstTickAndClosesWithTheResult)
{
    QTemporaryDir dir;
    const QString sDxf = dir.filePath("source.dxf");
    WriteOgrDxf(sDxf);

    // Construction sets the title and the 0 to 100 range but converts nothing yet; the work starts
    // inside exec(), whose event loop delivers the tick.
    CPlomarDlg ok("Import..", sDxf, dir.filePath("t.vec"));
    EXPECT_EQ(ok.windowTitle(), "Import..");
    EXPECT_EQ(ok.Progress()->minimum(), 0);
    EXPECT_EQ(ok.Progress()->maximum(), 100);
    EXPECT_EQ(ok.Progress()->value(), 0);
    EXPECT_EQ(ok.exec(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("t.vec")));
    // Position and text are cleared again after a success, so a full bar is not the sign of a
    // finished run; the dialog's result is.
    EXPECT_EQ(ok.Progress()->value(), 0);
    EXPECT_TRUE(ok.Progress()->m_strOperation.isEmpty());

    CPlomarDlg refused("Plomar", sDxf, dir.filePath("t.dwg"));
    EXPECT_EQ(refused.exec(), QDialog::Rejected);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("t.dwg")));
    // A .dwg target would be written as .dxf, so both names must be absent to show that nothing
    // was produced.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("t.dxf")));

    // The "set current operation" request takes a text and ignores a null one.
    refused.Progress()->SetCurrentOperation("Reading..");
    refused.Progress()->SetCurrentOperation(nullptr);
    EXPECT_EQ(refused.Progress()->m_strOperation, "Reading..");
}
