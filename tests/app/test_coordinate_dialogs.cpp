/*
 * Drives the projection dialog and the coordinate conversion dialog through their combo boxes and
 * handlers, with no operator present. Scripted services answer the file, message and EPSG prompts,
 * and they must be installed and loaded before the dialog call that needs them. The projection
 * tests start from a UTM 31 N project state and compare its settings and transformations after a
 * choice, since a refused choice has to leave both untouched. The conversion dialog has no project
 * behind it, so its test reads the transformation from the dialog itself.
 */
#include "app/CoordinateConversionDlg.h"
#include "app/GeoProjectionDlg.h"
#include "geometry/PQProjection.h"
#include "measurement/InputValueDlg.h"
#include "project/GroundPt.h"
#include "project/ProjectState.h"

#include "ui/DialogService.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>

namespace
{
// Collects the texts in list order, so a comparison checks the order of the entries as well as
// their presence.
QStringList Items(const QComboBox* pCombo)
{
    QStringList items;
    for (int i = 0; i < pCombo->count(); ++i)
        items << pCombo->itemText(i);
    return items;
}

QString WriteText(const QTemporaryDir& dir, const char* pszName, const QByteArray& text)
{
    const QString sPath = dir.filePath(pszName);
    QFile f(sPath);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    // The file is closed, and its buffer written out, when f is destroyed on return, so the dialog
    // can read the path at once.
    return sPath;
}

/// A project in UTM 31 N on WGS84 with its transformations.
void SetUtm31(CProjectState& st)
{
    CPQProjection::FillDatumTable();
    st.m_nProjectionType = 1;
    st.SetDatum(CProjectState::FindDatumByName("World Geodetic System 1984"));
    st.m_nZone = 31;
    st.m_nUnits = 0;
    ASSERT_TRUE(st.RebuildTransformations());
}

/// The project's transformation of one WGS84 point.
std::pair<double, double> ToProject(const CProjectState& st, double dLon, double dLat)
{
    // Transform overwrites its arguments, so the copies carry the degrees in, longitude first, and
    // the project coordinates out.
    double x = dLon, y = dLat;
    EXPECT_TRUE(st.m_pWgs84ToProject && st.m_pWgs84ToProject->Transform(1, &x, &y));
    return {x, y};
}

// Answers the EPSG prompt for as long as the object lives. The runner is static to the prompt
// class and the destructor clears it instead of restoring an earlier one, so two of these must not
// overlap.
struct CEpsgAnswer
{
    explicit CEpsgAnswer(const QString& sAnswer)
    {
        // The answer is captured by value because the runner is called later, from inside the
        // dialog's code.
        CInputValueDlg::SetRunner([sAnswer](CInputValueDlg& prompt) {
            EXPECT_EQ(prompt.m_strTitle, "Insert EPSG code");
            prompt.m_strValue = sAnswer;
            return static_cast<int>(QDialog::Accepted);
        });
    }
    ~CEpsgAnswer() { CInputValueDlg::SetRunner(nullptr); }
};
} // namespace

// Every listed type chosen and applied: the project gets the type, datum, fuse and units and
// transformations into that system.
TEST(CGeoProjectionDlg, EachTypeChosenAndApplied)
{
    QTemporaryDir dir;
    // The WKT is generated from EPSG 2154 at run time; QByteArray copies the text before CPLFree
    // releases GDAL's buffer.
    const QString sPrj = WriteText(dir, "lambert93.prj", [] {
        OGRSpatialReference srs;
        srs.importFromEPSG(2154);
        char* psz = nullptr;
        srs.exportToWkt(&psz);
        QByteArray wkt(psz);
        CPLFree(psz);
        return wkt;
    }());
    const struct
    {
        const char* pszType;
        const char* pszZone; ///< nullptr: as the dialog proposes
        int nType;
        const char* pszDatum;
        int nZone;
        int nUnits;
        // Rows with dX of 0 have no reference point and are checked for settings only. In the UTM
        // row 5.37 degrees lies east of the fuse's central meridian, 3 degrees, so the easting
        // 692330.21 is above the false easting of 500000.
        double dLon, dLat, dX, dY; ///< a point and its project coordinates (gdaltransform 3.6.2)
    } cases[] = {
        {"Geographic", nullptr, 5, "World Geodetic System 1984", 0, 1, 5.37, 43.27, 5.37, 43.27},
        // echo "5.37 43.27" | gdaltransform -s_srs "+proj=longlat +datum=WGS84" -t_srs EPSG:32631 -output_xy
        {"UTM", "31 N", 1, "World Geodetic System 1984", 31, 0, 5.37, 43.27, 692330.21, 4793525.89},
        {"Transvers Mercator", "W", 4, "Monte Mario", 361, 0, 0, 0, 0, 0},
        {"User WKT String", nullptr, 10, "Not Defined", 0, 0, 0, 0, 0, 0},
        {"User EPSG Code", nullptr, 11, "Not Defined", 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszType);
        CProjectState st;
        SetUtm31(st);
        CScriptedDialogService files;
        CDialogServiceGuard fileGuard(files);
        // The path and the EPSG answer are made ready for every row, before the dialog exists,
        // although only the user WKT and user EPSG rows check for their results.
        files.QueuePath(sPrj);
        CEpsgAnswer epsg("32633");
        CScriptedMessageBoxService boxes;
        CMessageBoxServiceGuard guard(boxes);
        CGeoProjectionDlg dlg(&st);
        dlg.m_comboProjection->setCurrentText(c.pszType);
        if (c.pszZone)
            dlg.m_comboZone->setCurrentText(c.pszZone);
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(boxes.Shown().empty()) << (boxes.Shown().empty() ? "" : boxes.Shown()[0].sText.toStdString());
        EXPECT_EQ(st.m_nProjectionType, c.nType);
        EXPECT_EQ(CProjectState::DatumToString(st.m_datum), c.pszDatum);
        EXPECT_EQ(st.m_nZone, c.nZone);
        EXPECT_EQ(st.m_nUnits, c.nUnits);
        ASSERT_TRUE(st.m_pWgs84ToProject && st.m_pProjectToWgs84);
        if (c.dX != 0.0)
        {
            const auto [x, y] = ToProject(st, c.dLon, c.dLat);
            // One centimetre matches the two decimals of the reference values.
            EXPECT_NEAR(x, c.dX, 0.01);
            EXPECT_NEAR(y, c.dY, 0.01);
        }
        if (c.nType == 11)
        {
            EXPECT_EQ(st.m_nUserEpsg, 32633);
        }
        if (c.nType == 10)
        {
            EXPECT_FALSE(st.m_strUserWkt.isEmpty());
        }
    }
}

// Refused choices and failed imports keep the previous system with its transformations.
TEST(CGeoProjectionDlg, RefusedChoicesKeepThePreviousSystem)
{
    QTemporaryDir dir;
    const QString sEmpty = WriteText(dir, "empty.prj", "");
    const QString sBad = WriteText(dir, "bad.prj", "PROJCS[nonsense");
    const struct
    {
        const char* pszName;
        // The action also gets the file service, so that a row can queue its path before it starts
        // the import.
        std::function<void(CGeoProjectionDlg&, CScriptedDialogService&)> act;
        const char* pszMessage;
    } cases[] = {
        {"UTM without a fuse", [](CGeoProjectionDlg& d, CScriptedDialogService&) {
             d.m_comboProjection->setCurrentText("UTM");
             // Index -1 clears the selection, which leaves the dialog with no fuse to apply.
             d.m_comboZone->setCurrentIndex(-1);
             d.accept();
         }, "Select Fuse!"},
        {"no projection", [](CGeoProjectionDlg& d, CScriptedDialogService&) {
             d.m_comboProjection->setCurrentIndex(-1);
             d.accept();
         }, "Select a valid projection"},
        {"an empty WKT file", [&](CGeoProjectionDlg& d, CScriptedDialogService& f) {
             f.QueuePath(sEmpty);
             d.OnImportWkt();
         }, "Unable to read selected file!"},
        {"a bad WKT", [&](CGeoProjectionDlg& d, CScriptedDialogService& f) {
             f.QueuePath(sBad);
             d.OnImportWkt();
         }, "Invalid WKT string!"},
        {"a bad EPSG code", [](CGeoProjectionDlg& d, CScriptedDialogService&) {
             // The answer is withdrawn when this lambda returns, so the prompt has to be run
             // within OnImportEpsg.
             CEpsgAnswer epsg("999999");
             d.OnImportEpsg();
         }, "Invalid EPSG code!"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CProjectState st;
        SetUtm31(st);
        CScriptedDialogService files;
        CDialogServiceGuard fileGuard(files);
        CScriptedMessageBoxService boxes;
        CMessageBoxServiceGuard guard(boxes);
        CGeoProjectionDlg dlg(&st);
        c.act(dlg, files);
        // The import rows never call accept, and a QDialog that has not finished reports Rejected;
        // the check therefore also catches an import that closes the dialog as accepted.
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        // Exactly one box is expected; the fatal check also protects the index that follows.
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].sText, c.pszMessage);
        EXPECT_EQ(st.m_nProjectionType, 1);
        EXPECT_EQ(st.m_nZone, 31);
        // Type and fuse alone would not show a replaced transformation, so a known point is
        // converted again and must give the same UTM 31 N coordinates.
        const auto [x, y] = ToProject(st, 5.37, 43.27);
        EXPECT_NEAR(x, 692330.21, 0.01);
        EXPECT_NEAR(y, 4793525.89, 0.01);
    }
    // A system that cannot be built is refused with the message of a failed conversion.
    CProjectState st;
    SetUtm31(st);
    QString sMessage;
    // Calling ApplySelection directly allows a pair that the lists do not offer: Transverse
    // Mercator has the fuses W and E, not "31 N". The reason comes back in sMessage, with 0 as the
    // result.
    EXPECT_EQ(0, CGeoProjectionDlg::ApplySelection(st, 4, "Monte Mario", "31 N", "Meters", sMessage));
    EXPECT_EQ(sMessage, "Unable to set coordinate conversion!");
    EXPECT_EQ(st.m_nProjectionType, 1);
    EXPECT_TRUE(st.m_pWgs84ToProject && st.m_pProjectToWgs84);
}

// A choice under existing ground points asks to convert them; No keeps the previous system and
// the points as they were.
TEST(CGeoProjectionDlg, AChoiceUnderGroundPointsConvertsThemOrKeepsThePreviousSystem)
{
    CProjectState st;
    SetUtm31(st);
    auto* pGcp = new CGroundPt;
    pGcp->m_point.SetName("G1");
    // 500000 is the false easting of UTM, so the point lies on the central meridian of fuse 31 and
    // its longitude after conversion must be 3 degrees.
    pGcp->m_dX = 500000.0;
    pGcp->m_dY = 4800000.0;
    // The test keeps the pointer and reads the point through it after both calls, so a conversion
    // has to change this object in place.
    st.m_mapGcp["G1"] = pGcp;
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    QString sMessage;
    boxes.QueueAnswer(EMsgResult::No);
    EXPECT_EQ(0, CGeoProjectionDlg::ApplySelection(st, 5, "World Geodetic System 1984", "", "Degrees", sMessage));
    EXPECT_EQ(sMessage, "The coordinate system is not changed.");
    EXPECT_EQ(st.m_nProjectionType, 1);
    EXPECT_EQ(st.m_nZone, 31);
    EXPECT_NEAR(ToProject(st, 5.37, 43.27).first, 692330.21, 0.01);
    // Compared exactly, because after No the point must not have been converted at all, not even
    // there and back.
    EXPECT_EQ(pGcp->m_dX, 500000.0);

    boxes.QueueAnswer(EMsgResult::Yes);
    ASSERT_EQ(1, CGeoProjectionDlg::ApplySelection(st, 5, "World Geodetic System 1984", "", "Degrees", sMessage));
    EXPECT_EQ(st.m_nProjectionType, 5);
    // The service keeps the boxes of both calls: one question answered No and one answered Yes.
    EXPECT_EQ(boxes.Shown().size(), 2u);
    EXPECT_NEAR(pGcp->m_dX, 3.0, 1e-9); // gdaltransform -s_srs EPSG:32631 -t_srs EPSG:4326
    EXPECT_NEAR(pGcp->m_dY, 43.3528553921544, 1e-9);
}

// Opening on a UTM project of another datum proposes WGS84; on Transverse Mercator Monte Mario
// with the fuses W and E. Show WKT String shows the selection's system.
TEST(CGeoProjectionDlg, ProposedDatumsAndFuses)
{
    CProjectState st;
    SetUtm31(st);
    // Only the datum is changed and the transformations are not rebuilt; the checks below concern
    // what the dialog proposes.
    st.SetDatum(CProjectState::FindDatumByName("European 1950"));
    {
        CGeoProjectionDlg dlg(&st);
        EXPECT_EQ(dlg.m_comboDatum->currentText(), "World Geodetic System 1984");
        EXPECT_EQ(dlg.m_comboZone->currentText(), "31 N");
        // 60 fuses, each listed for north and south.
        EXPECT_EQ(dlg.m_comboZone->count(), 120);
        EXPECT_FALSE(dlg.m_comboUnits->isEnabled());
        CScriptedMessageBoxService boxes;
        CMessageBoxServiceGuard guard(boxes);
        dlg.OnShowWkt();
        ASSERT_EQ(boxes.Shown().size(), 1u);
        // The central meridian of a UTM fuse is 6 x fuse - 183, so fuse 31 gives 186 - 183 = 3.
        EXPECT_TRUE(boxes.Shown()[0].sText.contains("PARAMETER[\"central_meridian\",3]"))
            << boxes.Shown()[0].sText.toStdString();
    }
    // The project's datum is still European 1950, so Monte Mario in the new dialog has to come
    // from the projection type.
    st.m_nProjectionType = 4;
    CGeoProjectionDlg dlg(&st);
    EXPECT_EQ(dlg.m_comboDatum->currentText(), "Monte Mario");
    EXPECT_EQ(Items(dlg.m_comboZone), (QStringList{"W", "E"}));
}

// The conversion dialog proposes the UTM fuse of the position, offers Monte Mario with OVEST
// and EST for Transverse Mercator, and builds the transformations gdaltransform gives.
TEST(CCoordinateConversionDlg, ProposalListsAndTransformations)
{
    // The constructor takes latitude first, unlike Transform below. Longitude 18.4 gives fuse
    // floor((18.4 + 180) / 6) + 1 = 34, and the negative latitude makes it South.
    CCoordinateConversionDlg dlg(-33.9, 18.4);
    EXPECT_EQ(dlg.m_comboFuse->currentText(), "34 South");
    EXPECT_EQ(dlg.m_comboSourceDatum->currentText(), "World Geodetic System 1984");
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    dlg.accept();
    ASSERT_TRUE(dlg.GetTransformation());
    // echo "18.4 -33.9" | gdaltransform -s_srs "+proj=longlat +datum=WGS84"
    //     -t_srs "+proj=utm +zone=34 +south +datum=WGS84" -output_xy
    double x = 18.4, y = -33.9;
    ASSERT_TRUE(dlg.GetTransformation()->Transform(1, &x, &y));
    // Fuse 34 is centred on 21 degrees, so a point at 18.4 falls west of it and its easting is
    // below 500000. The northing counts down from 10000000 at the equator.
    EXPECT_NEAR(x, 259583.22, 0.01);
    EXPECT_NEAR(y, 6245888.05, 0.01);

    CCoordinateConversionDlg tm(45.46, 9.19);
    // The projection is chosen first because the datum and fuse lists depend on it; the choices
    // below are made from the lists it brings.
    tm.m_comboProjection->setCurrentIndex(CCoordinateConversionDlg::TargetTransverseMercator);
    EXPECT_EQ(Items(tm.m_comboTargetDatum), (QStringList{"Monte Mario"}));
    EXPECT_EQ(Items(tm.m_comboFuse), (QStringList{"OVEST", "EST"}));
    tm.m_comboTargetDatum->setCurrentIndex(0);
    tm.m_comboFuse->setCurrentText("OVEST");
    tm.accept();
    ASSERT_TRUE(tm.GetTransformation());
    // echo "9.19 45.46" | gdaltransform -s_srs "+proj=longlat +datum=WGS84" -t_srs "+proj=tmerc
    //     +lon_0=9 +k=0.9996 +x_0=1500000 +ellps=intl +towgs84=-104.1,-49.1,-9.9,0.971,-2.917,0.714,-11.68"
    x = 9.19, y = 45.46;
    ASSERT_TRUE(tm.GetTransformation()->Transform(1, &x, &y));
    // 9.19 is a little east of the 9 degree meridian, hence an easting slightly above the false
    // easting of 1500000.
    EXPECT_NEAR(x, 1514882.59, 0.05);
    EXPECT_NEAR(y, 5034090.20, 0.05);

    CCoordinateConversionDlg none(45.0, 9.0);
    none.m_comboFuse->setCurrentIndex(-1);
    none.accept();
    // The same service has been installed since the first dialog, so a single box also proves that
    // the two earlier accepts showed none.
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].sText, "Select Target Fuse!");
    // A refused accept leaves no transformation, so a caller can test the result before using it.
    EXPECT_FALSE(none.GetTransformation());
}
