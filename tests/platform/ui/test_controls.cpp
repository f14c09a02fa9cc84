// The controls: report list, property grid, colour button, icon button, hyperlink, folder
// tree and icon menu, driven offscreen.
#include "ui/BCMenu.h"
#include "ui/Beep.h"
#include "ui/ButtonST.h"
#include "ui/ColorButton.h"
#include "ui/DialogService.h"
#include "ui/DirTreeCtrl.h"
#include "ui/HyperLink.h"
#include "ui/PropertyGrid.h"
#include "ui/ReportCtrl.h"
#include "ui/SpinButtonCtrl.h"
#include "ui/UrlOpener.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <ostream>

// GoogleTest finds this printer through the argument's own namespace, so it stands outside the
// unnamed one. A failed comparison then shows the text in quotes.
inline void PrintTo(const QString& s, std::ostream* pOut) { *pOut << '"' << s.toStdString() << '"'; }

namespace
{
// Ends an in-place edit with Return (commit) or Escape (cancel). Item views commit through a
// queued call and delete closed editors later: both are flushed here.
void EndEdit(QWidget* pEditor, Qt::Key eKey)
{
    QTest::keyClick(pEditor, eKey);
    QCoreApplication::processEvents();
    // processEvents may leave deferred deletions pending. An editor that lingered would be found
    // by the next OpenEditor as if it had just opened. The caller's pointer must not be used after
    // this line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A list like the ground-point manager's: check boxes, two columns edited in place.
struct SReportFixture
{
    CReportCtrl list;
    SReportFixture()
    {
        list.SetCheckboxes(true);
        list.SetGridLines(true);
        list.InsertColumn(0, "ID", 80);
        list.InsertColumn(1, "Measuremets", 80);
        list.InsertColumn(2, "XY var", 80);
        // Set while the list is still empty: the rows added below take their editable cells from
        // the column.
        list.SetEditable(2, true);
        for (const char* name : { "p1", "p2", "p3" })
        {
            const int nRow = list.InsertItem(list.GetItemCount(), name);
            list.SetItemText(nRow, 1, "0");
            list.SetItemText(nRow, 2, "0.000000");
        }
        list.resize(300, 200);
        list.show();
        // Keys, clicks and cell rectangles need a window that is really shown. EXPECT is used
        // because ASSERT returns from the function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    // Opens the in-place editor of a cell as the operator does (F2 on the current cell).
    QLineEdit* OpenEditor(int nRow, int nColumn)
    {
        // Gives null when the cell refuses editing, which the tests use as the sign of a locked
        // cell. An earlier editor must have been closed with EndEdit, or the search returns that
        // one.
        list.setCurrentCell(nRow, nColumn);
        list.setFocus();
        QTest::keyClick(list.viewport(), Qt::Key_F2);
        return list.viewport()->findChild<QLineEdit*>();
    }
};
} // namespace

TEST(ReportCtrl, InPlaceEditReportsRowColumnAndTextOnlyWhenCommittedAndChanged)
{
    SReportFixture f;
    QSignalSpy ended(&f.list, &CReportCtrl::editEnded);

    QLineEdit* pEdit = f.OpenEditor(1, 2);
    ASSERT_NE(pEdit, nullptr);
    pEdit->setText("2.5");
    EndEdit(pEdit, Qt::Key_Return);
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended[0][0].toInt(), 1);
    EXPECT_EQ(ended[0][1].toInt(), 2);
    EXPECT_EQ(ended[0][2].toString(), "2.5");
    EXPECT_EQ(f.list.GetItemText(1, 2), "2.5");

    // Escape cancels; committing the unchanged text reports nothing.
    pEdit = f.OpenEditor(0, 2);
    ASSERT_NE(pEdit, nullptr);
    pEdit->setText("9");
    EndEdit(pEdit, Qt::Key_Escape);
    EXPECT_EQ(f.list.GetItemText(0, 2), "0.000000");
    pEdit = f.OpenEditor(0, 2);
    ASSERT_NE(pEdit, nullptr);
    EndEdit(pEdit, Qt::Key_Return);
    EXPECT_EQ(ended.count(), 1);

    // Columns not made editable open no editor, also for rows added later.
    f.list.InsertItem(3, "p4");
    EXPECT_EQ(f.OpenEditor(3, 1), nullptr);
    EXPECT_EQ(f.OpenEditor(0, 0), nullptr);
    pEdit = f.OpenEditor(3, 2);
    ASSERT_NE(pEdit, nullptr);
    pEdit->setText("1");
    EndEdit(pEdit, Qt::Key_Return);
    ASSERT_EQ(ended.count(), 2);
    EXPECT_EQ(ended[1][0].toInt(), 3);
}

TEST(ReportCtrl, CheckBoxChangesAreReportedOncePerChange)
{
    SReportFixture f;
    QSignalSpy checks(&f.list, &CReportCtrl::checkChanged);
    EXPECT_FALSE(f.list.GetCheck(0));

    // The result tells whether the row exists, not whether the box changed: the repeated call
    // still gives true, row 7 gives false.
    EXPECT_TRUE(f.list.SetCheck(2, true));
    EXPECT_TRUE(f.list.SetCheck(2, true));          // no change, no report
    f.list.item(0, 0)->setCheckState(Qt::Checked);  // what a click on the box does
    f.list.SetItemText(0, 0, "renamed");            // a text change is no check change
    // Rows 2 and 0, once each. The table raises the same item change for text and check state, so
    // the control has to compare the box with its former state.
    ASSERT_EQ(checks.count(), 2);
    EXPECT_EQ(checks[0][0].toInt(), 2);
    EXPECT_TRUE(checks[0][1].toBool());
    EXPECT_EQ(checks[1][0].toInt(), 0);
    EXPECT_TRUE(f.list.GetCheck(0));
    EXPECT_TRUE(f.list.GetCheck(2));
    EXPECT_FALSE(f.list.GetCheck(1));
    EXPECT_TRUE(f.list.SetCheck(2, false));
    EXPECT_EQ(checks.count(), 3);
    EXPECT_FALSE(checks[2][1].toBool());

    EXPECT_FALSE(f.list.SetCheck(7, true));   // no such row
}

// The images manager applies one click on a box to every selected row: the click must toggle
// the box once and keep the selection.
TEST(ReportCtrl, ClickOnACheckBoxTogglesItAndKeepsTheSelection)
{
    SReportFixture f;
    f.list.SelectItem(0, true);
    f.list.SelectItem(2, true);
    QSignalSpy checks(&f.list, &CReportCtrl::checkChanged);

    auto clickBox = [&](int nRow) {
        // The place of the box depends on the style, so the style is asked for it with an option
        // like the delegate's. Without HasCheckIndicator the layout has no box and its rectangle
        // is empty.
        QStyleOptionViewItem option;
        option.initFrom(&f.list);
        option.rect = f.list.visualItemRect(f.list.item(nRow, 0));
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = f.list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &f.list);
        QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, box.center());
    };
    clickBox(2);   // a selected row
    clickBox(1);   // a row outside the selection: it is not selected by the click
    EXPECT_TRUE(f.list.GetCheck(2));
    EXPECT_TRUE(f.list.GetCheck(1));
    ASSERT_EQ(checks.count(), 2);
    EXPECT_EQ(checks[1][0].toInt(), 1);
    // The selection made before both clicks. An ordinary click on row 1 would have replaced it
    // with that row.
    EXPECT_EQ(f.list.GetSelectedRows(), (std::vector<int>{ 0, 2 }));

    // A click beside the box selects the row as usual, without touching the box.
    QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, f.list.visualItemRect(f.list.item(1, 1)).center());
    EXPECT_EQ(f.list.GetSelectedRows(), (std::vector<int>{ 1 }));
    EXPECT_TRUE(f.list.GetCheck(1));
    EXPECT_EQ(checks.count(), 2);
}

// A first column inserted into a filled list takes over the check boxes and the row data.
TEST(ReportCtrl, ColumnInsertedFirstTakesOverCheckAndData)
{
    SReportFixture f;
    int value = 7;
    f.list.SetItemData(1, &value);
    f.list.SetCheck(1, true);
    f.list.InsertColumn(0, "No.");
    // Check state and data are read through column 0, so they have to move to the cells of the new
    // column, while the text p2 stays with its old column, now 1.
    EXPECT_TRUE(f.list.GetCheck(1));
    EXPECT_EQ(f.list.GetItemData(1), &value);
    EXPECT_EQ(f.list.GetItemText(1, 1), "p2");
    // An invalid value means the cell has no box; Unchecked would still draw an empty one.
    EXPECT_FALSE(f.list.item(1, 1)->data(Qt::CheckStateRole).isValid());
    EXPECT_TRUE(f.list.IsEditable(3));   // the edited column moved with its cells
    EXPECT_FALSE(f.list.IsEditable(2));
}

TEST(ReportCtrl, RowColoursCoverEveryCellAndFollowTheRow)
{
    SReportFixture f;
    f.list.SetItemBkColor(1, 0x808080);
    f.list.SetItemTextColor(1, UiRgb(0xFA, 0x10, 0x01));
    EXPECT_EQ(f.list.GetItemBkColor(1), 0x808080u);
    // Red sits in the lowest byte: 0xFA + (0x10 << 8) + (0x01 << 16) = 0x0110FA. Three different
    // channels reveal a swapped order, which the grey background cannot.
    EXPECT_EQ(f.list.GetItemTextColor(1), 0x0110FAu);
    for (int c = 0; c < f.list.GetColumnCount(); ++c)
    {
        EXPECT_EQ(f.list.item(1, c)->background().color(), QColor(0x80, 0x80, 0x80));
        EXPECT_EQ(f.list.item(1, c)->foreground().color(), QColor(0xFA, 0x10, 0x01));
    }
    // A column added afterwards takes the row's colour; deleting a row above moves it.
    f.list.InsertColumn(3, "Z var");
    EXPECT_EQ(f.list.item(1, 3)->background().color(), QColor(0x80, 0x80, 0x80));
    f.list.DeleteItem(0);
    EXPECT_EQ(f.list.GetItemBkColor(0), 0x808080u);
    // Former row 2, which never had a colour of its own, so the palette's base colour is reported.
    EXPECT_EQ(f.list.GetItemBkColor(1), UiRefFromColor(f.list.palette().color(QPalette::Base)));
}

TEST(ReportCtrl, SelectionDataHeaderAndDoubleClick)
{
    SReportFixture f;
    int a = 1, b = 2;
    f.list.SetItemData(0, &a);
    f.list.SetItemData(2, &b);
    f.list.DeleteItem(1);
    EXPECT_EQ(f.list.GetItemData(0), &a);
    EXPECT_EQ(f.list.GetItemData(1), &b);
    EXPECT_EQ(f.list.GetItemData(5), nullptr);
    f.list.InsertItem(1, "between");
    // The new row starts without data and pushes the pointer of p3 from row 1 to row 2: the data
    // travels with the row instead of staying at an index.
    EXPECT_EQ(f.list.GetItemData(1), nullptr);
    EXPECT_EQ(f.list.GetItemData(2), &b);

    f.list.SelectItem(0, true);
    f.list.SelectItem(2, true);
    EXPECT_EQ(f.list.GetSelectedRows(), (std::vector<int>{ 0, 2 }));
    EXPECT_EQ(f.list.GetFirstSelectedItem(), 0);
    f.list.SetSingleSelection(true);
    f.list.SelectItem(1, true);
    EXPECT_EQ(f.list.GetSelectedRows(), (std::vector<int>{ 1 }));
    f.list.SelectAllItems(false);
    EXPECT_EQ(f.list.GetSelectedCount(), 0);
    EXPECT_EQ(f.list.GetFirstSelectedItem(), -1);

    // Rows selected column by column count once; a row with only some cells selected does not.
    f.list.SetSingleSelection(false);
    QItemSelectionModel* pSelection = f.list.selectionModel();
    QAbstractItemModel* pModel = f.list.model();
    const int nLast = f.list.GetColumnCount() - 1;
    // Row 1 is selected one column at a time, row 2 by a single cell and row 0 by one full range.
    // The result must list rows 0 and 1 in ascending order, although row 1 was selected first.
    for (int c = 0; c <= nLast; ++c)
        pSelection->select(pModel->index(1, c), QItemSelectionModel::Select);
    pSelection->select(pModel->index(2, 0), QItemSelectionModel::Select);
    pSelection->select(QItemSelection(pModel->index(0, 0), pModel->index(0, nLast)), QItemSelectionModel::Select);
    EXPECT_EQ(f.list.GetSelectedRows(), (std::vector<int>{ 0, 1 }));
    EXPECT_EQ(f.list.GetSelectedCount(), 2);
    f.list.SelectAllItems(false);

    QSignalSpy header(&f.list, &CReportCtrl::headerClicked);
    QHeaderView* pHeader = f.list.horizontalHeader();
    // The header's viewport is the widget that takes the mouse, and section positions are given in
    // its coordinates.
    QTest::mouseClick(pHeader->viewport(), Qt::LeftButton, {},
                      QPoint(pHeader->sectionViewportPosition(2) + 5, pHeader->height() / 2));
    ASSERT_EQ(header.count(), 1);
    EXPECT_EQ(header[0][0].toInt(), 2);
    EXPECT_EQ(f.list.GetItemText(0, 0), "p1");   // sorting is the caller's

    QSignalSpy dbl(&f.list, &CReportCtrl::itemDoubleClicked);
    QTest::mouseDClick(f.list.viewport(), Qt::LeftButton, {}, f.list.visualItemRect(f.list.item(2, 1)).center());
    // Three rows do not fill a list 200 pixels high, so a point 3 pixels above the viewport's
    // bottom hits no item.
    QTest::mouseDClick(f.list.viewport(), Qt::LeftButton, {}, QPoint(5, f.list.viewport()->height() - 3));
    ASSERT_EQ(dbl.count(), 2);
    EXPECT_EQ(dbl[0][0].toInt(), 2);
    EXPECT_EQ(dbl[0][1].toInt(), 1);
    EXPECT_EQ(dbl[1][0].toInt(), -1);   // below the last row
    EXPECT_EQ(f.list.viewport()->findChild<QLineEdit*>(), nullptr);
}

namespace
{
// Two groups as the settings editor builds them: a locked yes/no drop-down, free values.
struct SGridFixture
{
    CPropertyGrid grid;
    int nShowReport, nTemplate, nSearch, nEmail;
    SGridFixture()
    {
        const int g1 = grid.AddGroup("Tie points");
        nTemplate = grid.AddProperty(g1, "Template size", "64", "Size of the template window");
        nSearch = grid.AddProperty(g1, "Search area size", "640", "Size of the search window");
        const int g2 = grid.AddGroup("Report");
        nShowReport = grid.AddProperty(g2, "Show bundle report", "no", "Open the report after a run");
        grid.AddOption(nShowReport, "no");
        grid.AddOption(nShowReport, "yes");
        // Options together with the edit lock make the value a closed choice. The sizes and the
        // email have neither and take any text.
        grid.AllowEdit(nShowReport, false);
        nEmail = grid.AddProperty(g2, "Alert email", "", "Recipients");
        grid.resize(400, 300);
        grid.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }

    QWidget* OpenEditor(int nId)
    {
        grid.SetCurrentProperty(nId);
        grid.Tree()->editItem(grid.Tree()->currentItem(), 1);
        // Direct children only, so that the editor itself is found and not a widget inside it. As
        // in the report list, an editor left open would be returned in its place.
        return grid.Tree()->viewport()->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    }
};
} // namespace

TEST(PropertyGrid, LockedDropDownAcceptsOnlyItsOptions)
{
    SGridFixture f;
    QSignalSpy changed(&f.grid, &CPropertyGrid::propertyChanged);
    EXPECT_FALSE(f.grid.SetValue(f.nShowReport, "maybe"));
    EXPECT_FALSE(f.grid.SetValue(f.nShowReport, "Yes"));   // options match exactly
    EXPECT_EQ(f.grid.GetValue(f.nShowReport), "no");
    EXPECT_FALSE(f.grid.IsModified(f.nShowReport));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(f.grid.SetValue(f.nShowReport, "yes"));
    EXPECT_TRUE(f.grid.IsModified(f.nShowReport));
    EXPECT_TRUE(f.grid.SetValue(f.nTemplate, "not a number"));   // free text: the store validates
    EXPECT_EQ(changed.count(), 2);

    // The editors: a drop-down that cannot be typed into, and a line edit for free values.
    auto* pCombo = qobject_cast<QComboBox*>(f.OpenEditor(f.nShowReport));
    ASSERT_NE(pCombo, nullptr);
    EXPECT_FALSE(pCombo->isEditable());
    EXPECT_EQ(pCombo->count(), 2);
    EXPECT_EQ(pCombo->currentText(), "yes");
    // Qt sends activated for a choice by the user, not for an index set in code, hence the signal
    // by hand on the next line.
    pCombo->setCurrentIndex(0);
    emit pCombo->activated(0);   // what choosing from the list does
    // The value is stored at the moment of choice, while the editor is still open.
    EXPECT_EQ(f.grid.GetValue(f.nShowReport), "no");
    EndEdit(pCombo, Qt::Key_Return);
    // Modified means different from the first value, not touched: from no to yes and back to no
    // clears it.
    EXPECT_FALSE(f.grid.IsModified(f.nShowReport));
    EXPECT_NE(qobject_cast<QLineEdit*>(f.OpenEditor(f.nSearch)), nullptr);
}

TEST(PropertyGrid, ResetBringsBackTheValuesFirstShown)
{
    SGridFixture f;
    f.grid.SetValue(f.nTemplate, "32");
    f.grid.SetValue(f.nShowReport, "yes");
    f.grid.SetValue(f.nEmail, "a@b.c");
    // Attached after the three edits, so that it counts the reports of the reset alone.
    QSignalSpy changed(&f.grid, &CPropertyGrid::propertyChanged);
    f.grid.ResetOriginalValues();
    EXPECT_EQ(f.grid.GetValue(f.nTemplate), "64");
    EXPECT_EQ(f.grid.GetValue(f.nShowReport), "no");
    EXPECT_EQ(f.grid.GetValue(f.nEmail), "");
    // The search size still had its first value and is not reported.
    EXPECT_EQ(changed.count(), 3);
    // Relies on ids that run from 0 without gaps.
    for (int nId = 0; nId < f.grid.GetPropertyCount(); ++nId)
        EXPECT_FALSE(f.grid.IsModified(nId));
    // the shown text follows the values
    f.grid.SetCurrentProperty(f.nTemplate);
    EXPECT_EQ(f.grid.Tree()->currentItem()->text(1), "64");
}

TEST(PropertyGrid, AlphabeticalModeAndDescriptionArea)
{
    SGridFixture f;
    QTreeWidget* pTree = f.grid.Tree();
    ASSERT_EQ(pTree->topLevelItemCount(), 2);
    EXPECT_EQ(pTree->topLevelItem(1)->text(0), "Report");
    EXPECT_EQ(pTree->topLevelItem(1)->child(0)->text(0), "Show bundle report");

    // Chosen and changed before the switch, so the checks show that selection, value and
    // description outlive the rearranged tree.
    f.grid.SetCurrentProperty(f.nSearch);
    f.grid.SetValue(f.nSearch, "800");
    f.grid.SetAlphabeticMode(true);
    QStringList names;
    // Alphabetical mode has no groups: the four properties themselves are the top-level items.
    for (int i = 0; i < pTree->topLevelItemCount(); ++i)
        names << pTree->topLevelItem(i)->text(0);
    EXPECT_EQ(names, QStringList({ "Alert email", "Search area size", "Show bundle report", "Template size" }));
    EXPECT_EQ(pTree->topLevelItem(1)->text(1), "800");   // values survive the switch
    EXPECT_EQ(f.grid.GetCurrentProperty(), f.nSearch);
    EXPECT_EQ(f.grid.GetDescriptionTitle(), "Search area size");
    EXPECT_EQ(f.grid.GetDescriptionText(), "Size of the search window");

    f.grid.SetAlphabeticMode(false);
    EXPECT_EQ(pTree->topLevelItemCount(), 2);
    // Group members keep the order in which they were added; sorted by name, Alert email would
    // come first.
    EXPECT_EQ(f.grid.GetGroupProperties(1), (std::vector<int>{ f.nShowReport, f.nEmail }));
    f.grid.SetCurrentProperty(f.nShowReport);
    EXPECT_EQ(f.grid.GetDescriptionText(), "Open the report after a run");
}

TEST(ColorButton, ColorRefRoundTripAndPickThroughTheDialogService)
{
    CScriptedDialogService script;
    // Declared after the script it refers to, so it is destroyed before it.
    CDialogServiceGuard guard(script);
    CColorButton button;
    button.resize(60, 24);
    QSignalSpy changed(&button, &CColorButton::colorChanged);

    for (UiColorRef cr : { 0x00BE00u, 0x00DCDCu, 0x0000BEu, 0xFFFFFFu, 0x000000u, 0x123456u })
    {
        button.SetColor(cr);
        EXPECT_EQ(button.GetColor(), cr);
    }
    button.SetColor(0x00DCDC);   // yellow: red and green 0xDC, blue 0
    const QImage swatch = button.icon().pixmap(button.iconSize()).toImage();
    EXPECT_EQ(QColor(swatch.pixel(swatch.width() / 2, swatch.height() / 2)), QColor(0xDC, 0xDC, 0x00));

    script.QueueColour(QColor(0x12, 0x34, 0x56));
    QTest::mouseClick(&button, Qt::LeftButton);
    // Red 0x12 is the lowest byte and blue 0x56 the highest, hence 0x563412.
    EXPECT_EQ(button.GetColor(), 0x563412u);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<UiColorRef>(), 0x563412u);
    ASSERT_EQ(script.Requests().size(), 1u);
    // The dialog opens on the button's current colour, written as red, green, blue: 0x00DCDC
    // becomes dcdc00.
    EXPECT_EQ(script.Requests()[0].sStartPath, "#dcdc00");

    // The one queued colour is used up, and an empty queue answers like a cancelled dialog.
    QTest::mouseClick(&button, Qt::LeftButton);   // cancelled: unchanged
    EXPECT_EQ(button.GetColor(), 0x563412u);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(UiRgb(0xFA, 0xFA, 0xFA), 0xFAFAFAu);
    EXPECT_EQ(UiColorFromRef(0x977770), QColor(0x70, 0x77, 0x97));
}

TEST(ButtonST, IconPairFollowsTheMouse)
{
    QPixmap in(16, 16), out(16, 16);
    in.fill(Qt::red);
    out.fill(Qt::blue);
    CButtonST button("New");
    button.SetIcon(QIcon(in), QIcon(out));
    button.SetColor(CButtonST::BTNST_COLOR_BK_IN, 0x977770);
    button.SetColor(CButtonST::BTNST_COLOR_BK_OUT, 0x3A3730);
    // Copies of a QIcon share their cache key, so equal keys tell which of the pair is shown.
    EXPECT_EQ(button.CurrentIcon().cacheKey(), button.IconOut().cacheKey());

    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.IsMouseOver());
    EXPECT_EQ(button.CurrentIcon().cacheKey(), button.IconIn().cacheKey());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.CurrentIcon().cacheKey(), button.IconOut().cacheKey());

    // Held down shows the "in" icon too; disabling while hovered goes back to "out".
    button.setDown(true);
    // setDown changes the state without sending pressed, so the signal is sent by hand. The mouse
    // has left, which makes the press the sole reason for the icon.
    emit button.pressed();
    EXPECT_EQ(button.CurrentIcon().cacheKey(), button.IconIn().cacheKey());
    button.setDown(false);
    QCoreApplication::sendEvent(&button, &enter);
    // The second enter event put the button back into the hovered state that disabling must end.
    button.setEnabled(false);
    EXPECT_EQ(button.CurrentIcon().cacheKey(), button.IconOut().cacheKey());
    EXPECT_EQ(button.GetColor(CButtonST::BTNST_COLOR_BK_IN), 0x977770u);
    // A colour never set comes back empty, so it cannot be taken for black, which is 0.
    EXPECT_FALSE(button.GetColor(CButtonST::BTNST_COLOR_FG_FOCUS).has_value());
}

// A coloured toggle marks its checked state without changing its size: the buttons laid out
// around it stay where they are.
TEST(ButtonST, CheckedToggleKeepsItsSize)
{
    CButtonST button("Add Tie Points");
    button.setCheckable(true);
    button.SetColor(CButtonST::BTNST_COLOR_BK_OUT, 0x3A3730);
    // Applies the style before the first measurement; otherwise the two hints could differ for
    // reasons other than the checked state.
    button.ensurePolished();
    const QSize unchecked = button.sizeHint();
    button.setChecked(true);
    // Polishing anew makes style rules that depend on the checked state take effect before the
    // size is asked for again.
    button.style()->unpolish(&button);
    button.style()->polish(&button);
    EXPECT_EQ(button.sizeHint(), unchecked);
}

TEST(HyperLink, ClickOpensTheTargetThroughTheOpener)
{
    std::vector<QUrl> opened;
    const UiUrlOpener previous = UiSetUrlOpener([&](const QUrl& url) { opened.push_back(url); return true; });
    CHyperLink mail("Write to us", "mailto:support@example.com");
    CHyperLink web("Web", "www.example.com");
    mail.resize(100, 20);
    QTest::mouseClick(&mail, Qt::LeftButton, {}, QPoint(5, 5));
    web.Open();
    // Put back before the assertions: a failing ASSERT leaves the test at once, and the opener
    // would stay installed with a reference to the destroyed list.
    UiSetUrlOpener(previous);

    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl("mailto:support@example.com"));
    EXPECT_EQ(opened[1].host(), "www.example.com");
    // An address without a scheme parses as a mere path with an empty host, so the link has to
    // complete it before opening.
    EXPECT_FALSE(opened[1].scheme().isEmpty());
    EXPECT_TRUE(mail.IsVisited());
    EXPECT_EQ(mail.GetURL(), "mailto:support@example.com");
}

TEST(DirTreeCtrl, RootAndHomeEntriesAndSelectingAPath)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString sHome = tmp.path() + "/home";
    for (const char* sub : { "home/b", "home/A", "home/.hidden/inner", "elsewhere/x" })
        ASSERT_TRUE(QDir().mkpath(tmp.path() + "/" + sub));

    CDirTreeCtrl tree;
    tree.DisplayTree(sHome);
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(tree.GetFullPath(tree.topLevelItem(0)), "/");
    EXPECT_EQ(tree.GetFullPath(tree.topLevelItem(1)), sHome);

    QTreeWidgetItem* pHome = tree.topLevelItem(1);
    pHome->setExpanded(true);
    ASSERT_EQ(pHome->childCount(), 2);   // hidden folders are not listed
    EXPECT_EQ(pHome->child(0)->text(0), "A");
    EXPECT_EQ(pHome->child(1)->text(0), "b");

    QSignalSpy selected(&tree, &CDirTreeCtrl::pathSelected);
    // A hidden folder is left out of the listing but can still be reached by its path; the
    // trailing slash is dropped.
    EXPECT_TRUE(tree.SetSelPath(sHome + "/.hidden/inner/"));
    EXPECT_EQ(tree.GetSelectedPath(), sHome + "/.hidden/inner");
    ASSERT_GE(selected.count(), 1);
    EXPECT_EQ(selected.last()[0].toString(), sHome + "/.hidden/inner");

    // Outside the home folder the path is found below "/".
    EXPECT_TRUE(tree.SetSelPath(tmp.path() + "/elsewhere/x"));
    EXPECT_EQ(tree.GetSelectedPath(), tmp.path() + "/elsewhere/x");
    QTreeWidgetItem* pItem = tree.currentItem();
    // The home folder lies below the root too, so the top-level ancestor is what tells through
    // which entry the path was found.
    while (pItem->parent())
        pItem = pItem->parent();
    EXPECT_EQ(pItem, tree.topLevelItem(0));

    // A missing folder selects its deepest existing parent.
    EXPECT_FALSE(tree.SetSelPath(sHome + "/A/missing/deeper"));
    EXPECT_EQ(tree.GetSelectedPath(), sHome + "/A");
}

TEST(BCMenu, ScriptedPopupChoosesByIdOrTextAndNeverBlocks)
{
    CScriptedPopupMenuService script;
    CPopupMenuServiceGuard guard(script);
    BCMenu menu;
    menu.AppendMenu(1, "-> ID");
    menu.AppendSeparator();
    menu.AppendMenu(2, "-> X", QIcon());
    menu.AppendMenu(3, "-> Y");
    menu.EnableMenuItem(3, false);

    // Answers are taken in the order queued, one for each popup.
    script.QueueText("-> X");
    script.QueueId(1);
    script.QueueId(3);    // disabled: no choice
    script.QueueId(42);   // not in the menu
    // The id chosen is returned and 0 means no choice, so 0 cannot serve as a command's id.
    EXPECT_EQ(menu.TrackPopupMenu(nullptr, QPoint(10, 20)), 2);
    EXPECT_EQ(menu.TrackPopupMenu(nullptr, QPoint()), 1);
    EXPECT_EQ(menu.TrackPopupMenu(nullptr, QPoint()), 0);
    EXPECT_EQ(menu.TrackPopupMenu(nullptr, QPoint()), 0);
    EXPECT_EQ(menu.TrackPopupMenu(nullptr, QPoint()), 0);   // nothing queued
    ASSERT_EQ(script.Shown().size(), 5u);
    EXPECT_EQ(script.Shown()[0].pos, QPoint(10, 20));
    ASSERT_EQ(script.Shown()[0].entries.size(), 4u);
    EXPECT_EQ(script.Shown()[0].entries[1].nId, 0);   // the separator

    // The built menu belongs to the caller, here with no parent to delete it.
    std::unique_ptr<QMenu> pMenu(menu.BuildMenu(nullptr));
    ASSERT_EQ(pMenu->actions().size(), 4);
    EXPECT_TRUE(pMenu->actions()[1]->isSeparator());
    // The action carries its command id as data; index 3 is the third command because the
    // separator takes index 1.
    EXPECT_EQ(pMenu->actions()[3]->data().toInt(), 3);
    EXPECT_FALSE(pMenu->actions()[3]->isEnabled());
}

TEST(SpinButtonCtrl, UpperArrowStepsDownAndLowerUp)
{
    CSpinButtonCtrl spin;
    QSignalSpy spy(&spin, &CSpinButtonCtrl::DeltaPos);
    QTest::mouseClick(spin.UpButton(), Qt::LeftButton);
    QTest::mouseClick(spin.DownButton(), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toInt(), -1);
    EXPECT_EQ(spy[1][0].toInt(), 1);
    spin.setEnabled(false);
    // Disabling the control disables its child buttons too, so the click goes nowhere.
    QTest::mouseClick(spin.UpButton(), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 2);
}

TEST(Beep, GoesThroughTheInstalledService)
{
    struct CRecorder : IBeepService
    {
        std::vector<std::pair<unsigned, unsigned>> beeps;
        void Beep(unsigned f, unsigned ms) override { beeps.emplace_back(f, ms); }
    } recorder;
    {
        // The end of the guard's scope puts the former service back, which the second beep depends
        // on.
        CBeepServiceGuard guard(recorder);
        Beep(200, 500);
    }
    Beep(300, 10);  // the default: silent offscreen, and not recorded
    ASSERT_EQ(recorder.beeps.size(), 1u);
    EXPECT_EQ(recorder.beeps[0], std::make_pair(200u, 500u));
}
