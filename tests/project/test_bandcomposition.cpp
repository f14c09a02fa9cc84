// Band names and composition from TIL/IMD sets, file-name tags and colour interpretation, and
// the display bands chosen from them.
#include "project/BandComposition.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// GoogleTest finds this by argument-dependent lookup, so it must stay in QString's own namespace,
// outside the unnamed one below. It also prints the elements of the compared vectors.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace
{

struct CGdalInit
{
    CGdalInit() { GDALAllRegister(); }
};
// Constructed during static initialisation, so the GDAL drivers are registered before a test body
// asks for one.
const CGdalInit g_gdalInit;

// The tables hold QStringList, while the functions under test fill std::vector; converting lets
// EXPECT_EQ compare element by element, order included.
std::vector<QString> Names(const QStringList& names) { return {names.begin(), names.end()}; }

class BandComposition : public ::testing::Test
{
protected:
    /// A GeoTIFF of 16 x 8 pixels; `interp` sets the bands' colour interpretations (empty:
    /// every band undefined).
    QString MakeTiff(const QString& sName, int nBands, const std::vector<GDALColorInterp>& interp = {})
    {
        const QString sPath = m_dir.filePath(sName);
        GDALDriver* pTiff = GetGDALDriverManager()->GetDriverByName("GTiff");
        // Only a list of three interpretations makes an RGB file. Every other file is MINISBLACK,
        // which is why its first band can come back as grey although undefined was asked for.
        char** papszOptions = CSLSetNameValue(nullptr, "PHOTOMETRIC", interp.size() == 3 ? "RGB" : "MINISBLACK");
        GDALDatasetUniquePtr ds(pTiff->Create(sPath.toUtf8().constData(), 16, 8, nBands, GDT_UInt16, papszOptions));
        // Create does not take over the option list, so it is freed here.
        CSLDestroy(papszOptions);
        EXPECT_TRUE(ds);
        // GDAL counts bands from 1 and the vector from 0. A non-empty interp therefore needs at
        // least nBands entries.
        for (int b = 1; b <= nBands; ++b)
            ds->GetRasterBand(b)->SetColorInterpretation(
                interp.empty() ? GCI_Undefined : interp[static_cast<size_t>(b) - 1]);
        // The dataset is closed as ds goes out of scope, which completes the file on disk before
        // the caller opens it by path.
        return sPath;
    }

    // ASSERT_TRUE needs a void function and leaves only this helper on failure; the calling test
    // goes on.
    void WriteText(const QString& sName, const QString& sText)
    {
        QFile file(m_dir.filePath(sName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sText.toLatin1());
    }

    /// A one-tile TIL over <title>_tile.tif with an IMD beside it. Empty band ids are left
    /// out; lines end with CR LF, as the products are delivered.
    QString MakeTilSet(const QString& sTitle, const QString& sTilName, const QString& sImdName, int nBands,
                       const QString& sTilBandId, const QString& sImdBandId, const QStringList& groups)
    {
        // The name must match the filename entry written to the TIL below, or the tile is not
        // found.
        MakeTiff(sTitle + "_tile.tif", nBands);
        QStringList til;
        if (!sTilBandId.isEmpty())
            til << QString("bandId = \"%1\";").arg(sTilBandId);
        // The offsets are inclusive, so 0 to 15 and 0 to 7 cover the 16 x 8 tile. The blanks after
        // END only add length: GDAL's TIL driver does not recognise a file with fewer than 200
        // header bytes.
        til << "numTiles = 1;" << "BEGIN_GROUP = TILE_1" << QString("\tfilename = \"%1_tile.tif\";").arg(sTitle)
            << "\tULColOffset = 0;" << "\tULRowOffset = 0;" << "\tLRColOffset = 15;" << "\tLRRowOffset = 7;"
            << "END_GROUP = TILE_1" << "END;" << QString(200, ' ');
        WriteText(sTilName, til.join("\r\n") + "\r\n");
        QStringList imd;
        if (!sImdBandId.isEmpty())
            imd << QString("bandId = \"%1\";").arg(sImdBandId);
        imd << "numRows = 8;" << "numColumns = 16;" << "bitsPerPixel = 16;";
        // The order of the groups is the order of the bands: the expected names follow it one for
        // one.
        for (const QString& sGroup : groups)
            imd << "BEGIN_GROUP = BAND_" + sGroup << "\tULLon = 1.0;" << "END_GROUP = BAND_" + sGroup;
        imd << "END;";
        if (!sImdName.isEmpty())
            WriteText(sImdName, imd.join("\r\n") + "\r\n");
        // The path of the TIL is returned, not that of the tile, since the TIL is what gets
        // classified.
        return m_dir.filePath(sTilName);
    }

    // GoogleTest builds a new fixture for each test, so files do not carry over between tests. The
    // cases of one table do share the directory and need distinct file names.
    QTemporaryDir m_dir;
};

struct CResult
{
    std::vector<QString> names;
    QString sComposition;
    QString sMulti;
};

CResult Compose(const QString& sPath)
{
    // Every output starts out stale, so one that the call fails to set or clear shows up in the
    // comparisons.
    CResult r{{"stale"}, "stale", "stale"};
    GetImageBandComposition(sPath, r.names, r.sComposition, r.sMulti);
    return r;
}

} // namespace

TEST_F(BandComposition, FileNameTags)
{
    struct CCase
    {
        const char* pszFile;
        int nBands;
        QStringList names;
        const char* pszComposition;
    };
    // A tag is matched in either case and gives both the names and their order, as psh does with
    // N, R, G, B. It applies only if it names as many bands as the file has. Tag compositions are
    // written without separators, while names from the colour interpretation are joined by
    // hyphens.
    const CCase cases[] = {
        {"Scene_PAN_01.TIF", 1, {"PAN"}, "PAN"},
        {"scene_bgr_01.tif", 3, {"B", "G", "R"}, "BGR"},
        {"scene_rgbn_01.tif", 4, {"R", "G", "B", "N"}, "RGBN"},
        {"scene_bgrn_01.tif", 4, {"B", "G", "R", "N"}, "BGRN"},
        {"scene_psh_01.tif", 4, {"N", "R", "G", "B"}, "NRGB"},
        {"a_pan_b_rgb_.tif", 1, {"PAN"}, "PAN"},  // the first tag in the list order wins
        // Three names from the tag do not fit four bands: names from the colour interpretation
        // instead (a grey TIFF's first band is grey, the others undefined).
        {"scene_rgb_01.tif", 4, {"Gray", "Band_2", "Band_3", "Band_4"}, "Gray-Band_2-Band_3-Band_4"},
        {"scene.tif", 2, {"Gray", "Band_2"}, "Gray-Band_2"},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszFile);
        const CResult r = Compose(MakeTiff(c.pszFile, c.nBands));
        EXPECT_EQ(Names(c.names), r.names);
        EXPECT_EQ(c.pszComposition, r.sComposition);
        // The multi string is filled only for a MULTI composition, which no file-name tag here
        // yields.
        EXPECT_TRUE(r.sMulti.isEmpty());
    }
}

TEST_F(BandComposition, ColourInterpretationNames)
{
    // Here the interpretation yields full colour words, and the display choice must accept them
    // just as it does the letters R, G, B.
    const CResult rgb = Compose(MakeTiff("colour.tif", 3, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand}));
    EXPECT_EQ(Names({"Red", "Green", "Blue"}), rgb.names);
    EXPECT_EQ("Red-Green-Blue", rgb.sComposition);
    std::vector<QString> display;
    EXPECT_EQ(1, ChooseDisplayBands(rgb.names, display));
    EXPECT_EQ(Names({"Red", "Green", "Blue"}), display);

    const CResult grey = Compose(MakeTiff("grey.tif", 2, {GCI_GrayIndex, GCI_AlphaBand}));
    EXPECT_EQ("Gray-Alpha", grey.sComposition);
}

TEST_F(BandComposition, TilAndImdSets)
{
    struct CCase
    {
        const char* pszName;
        const char* pszTil;
        const char* pszImd;   // file name of the IMD; empty: none
        int nBands;
        const char* pszTilBandId;
        const char* pszImdBandId;
        QStringList groups;
        QStringList names;
        const char* pszComposition;
        const char* pszMulti;
        QStringList display;
    };
    // The band id comes from the TIL, or from the IMD if the TIL has none. For Multi, the IMD's
    // groups supply the names and the hyphenated multi string. Where the names do not fit the band
    // count, as with two groups for three bands, or the id is unknown or absent, the bands become
    // Band_1, Band_2 and so on.
    const CCase cases[] = {
        {"pan as P", "p.til", "p.imd", 1, "P", "", {"P"}, {"P"}, "PAN", "", {"P"}},
        {"pan", "pan.TIL", "pan.IMD", 1, "pan", "", {"P"}, {"PAN"}, "PAN", "", {"PAN"}},
        {"multi from the IMD's groups, IMD in other case", "ms.til", "MS.IMD", 4, "Multi", "",
         {"B", "G", "R", "N"}, {"B", "G", "R", "N"}, "MULTI", "B-G-R-N", {"R", "G", "B"}},
        {"eight groups", "ms8.til", "ms8.imd", 8, "MULTI", "",
         {"C", "B", "G", "Y", "R", "RE", "N", "N2"}, {"C", "B", "G", "Y", "R", "RE", "N", "N2"}, "MULTI",
         "C-B-G-Y-R-RE-N-N2", {"R", "G", "B"}},
        {"band id from the IMD", "rgb.til", "rgb.imd", 3, "", "RGB", {"R", "G", "B"}, {"R", "G", "B"}, "RGB", "",
         {"R", "G", "B"}},
        {"multi from the IMD", "imdms.til", "imdms.imd", 2, "", "Multi", {"N", "RE"}, {"N", "RE"}, "MULTI", "N-RE",
         {"N"}},
        {"rgb on four bands", "four.til", "four.imd", 4, "RGB", "", {"R", "G", "B"},
         {"Band_1", "Band_2", "Band_3", "Band_4"}, "Band_1-Band_2-Band_3-Band_4", "", {"Band_1", "Band_2", "Band_3"}},
        {"groups that miss a band", "short.til", "short.imd", 3, "Multi", "", {"R", "G"},
         {"Band_1", "Band_2", "Band_3"}, "Band_1-Band_2-Band_3", "", {"Band_1", "Band_2", "Band_3"}},
        {"unknown band id", "odd.til", "odd.imd", 1, "MS1", "", {"P"}, {"Band_1"}, "Band_1", "", {"Band_1"}},
        // A TIL is never classified by a tag in its name.
        {"tag in a TIL name", "x_rgb_.til", "x_rgb_.imd", 3, "", "", {"R", "G", "B"},
         {"Band_1", "Band_2", "Band_3"}, "Band_1-Band_2-Band_3", "", {"Band_1", "Band_2", "Band_3"}},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // The title is the TIL's name without its extension, so ms.til gets the tile ms_tile.tif.
        const QString sTitle = QFileInfo(c.pszTil).completeBaseName();
        const QString sPath = MakeTilSet(sTitle, c.pszTil, c.pszImd, c.nBands, c.pszTilBandId,
                                         c.pszImdBandId, c.groups);
        const CResult r = Compose(sPath);
        EXPECT_EQ(Names(c.names), r.names);
        EXPECT_EQ(c.pszComposition, r.sComposition);
        EXPECT_EQ(c.pszMulti, r.sMulti);
        std::vector<QString> display;
        EXPECT_EQ(1, ChooseDisplayBands(r.names, display));
        EXPECT_EQ(Names(c.display), display);
    }
}

TEST_F(BandComposition, UnreadableImages)
{
    WriteText("notes.tif", "not an image");
    // One file does not exist and the other exists but is no raster; both must end in the same
    // result.
    for (const QString& sPath : {m_dir.filePath("missing.tif"), m_dir.filePath("notes.tif")})
    {
        SCOPED_TRACE(sPath.toStdString());
        const CResult r = Compose(sPath);
        EXPECT_TRUE(r.names.empty());
        EXPECT_EQ("UNDEF", r.sComposition);
        EXPECT_TRUE(r.sMulti.isEmpty());
    }
}

TEST(ChooseDisplayBands, Rules)
{
    struct CCase
    {
        QStringList names;
        QStringList display;
    };
    // A full red, green, blue set is picked by name and put in that order, wherever its bands
    // stand. Failing that, PAN is shown alone. Otherwise the first three names are taken, or just
    // the first if there are fewer than three: C, Y, RE, N2 gives C, Y, RE, while Gray, Alpha
    // gives Gray.
    const CCase cases[] = {
        {{"B", "G", "R", "N"}, {"R", "G", "B"}},
        {{"C", "B", "G", "Y", "R", "RE", "N", "N2"}, {"R", "G", "B"}},
        {{"Red", "Green", "Blue", "Alpha"}, {"Red", "Green", "Blue"}},
        {{"R", "G", "PAN"}, {"PAN"}},
        {{"P"}, {"P"}},
        {{"Gray", "Alpha"}, {"Gray"}},
        {{"C", "Y", "RE", "N2"}, {"C", "Y", "RE"}},
        {{"Band_1", "Band_2"}, {"Band_1"}},
        {{"r", "g", "b"}, {"r", "g", "b"}},  // names compare case-sensitively
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.names.join('-').toStdString());
        std::vector<QString> display{"stale"};
        EXPECT_EQ(1, ChooseDisplayBands(Names(c.names), display));
        EXPECT_EQ(Names(c.display), display);
    }
    std::vector<QString> display{"stale"};
    // With no names there is nothing to choose: the result is 0 and the old content is cleared.
    EXPECT_EQ(0, ChooseDisplayBands({}, display));
    EXPECT_TRUE(display.empty());
}
