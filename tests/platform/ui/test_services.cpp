// Message-box, file-dialog and filter services: the scripted hooks answer without a window.
#include "ui/AppInit.h"
#include "ui/BCMenu.h"
#include "ui/DialogService.h"
#include "ui/FileFilter.h"
#include "ui/MessageBox.h"
#include "ui/UrlOpener.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QMessageBox>

#include <memory>
#include <ostream>

// Checks message boxes, file and colour dialogs, filter conversion and the headless defaults
// without putting a window on screen. A scripted service is queued with answers, installed by a
// guard and afterwards holds a record of each request to compare. Free functions such as
// UiMessageBox use whichever service is installed when they are called, so the guard must come
// before the first call and the service must outlive the guard. The last test installs nothing and
// depends on the offscreen platform. PrintTo makes QString values readable in failure messages.
inline void PrintTo(const QString& s, std::ostream* pOut) { *pOut << '"' << s.toStdString() << '"'; }

// Answers are taken in the order queued, Yes and then No. The short call and the one with parent
// and caption end up in the same record.
TEST(MessageBoxService, ScriptedYesNoAnswersAndRecordsWithoutBlocking)
{
    CScriptedMessageBoxService script;
    CMessageBoxServiceGuard guard(script);
    script.QueueAnswer(EMsgResult::Yes);
    script.QueueAnswer(EMsgResult::No);

    EXPECT_EQ(UiMessageBox("Do you really want to exit?", EMsgButtons::YesNo, EMsgIcon::Question),
              EMsgResult::Yes);
    EXPECT_EQ(UiMessageBox(nullptr, "Abort Process?", EMsgButtons::YesNo, EMsgIcon::Stop, "Search"),
              EMsgResult::No);

    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown()[0].sText, "Do you really want to exit?");
    EXPECT_EQ(script.Shown()[0].eButtons, EMsgButtons::YesNo);
    EXPECT_EQ(script.Shown()[0].eIcon, EMsgIcon::Question);
    // The first call passed no caption, so the application's display name takes its place.
    EXPECT_EQ(script.Shown()[0].sCaption, QGuiApplication::applicationDisplayName());
    EXPECT_EQ(script.Shown()[1].sCaption, "Search");
    // The call passed Stop, which has to compare equal to Error.
    EXPECT_EQ(script.Shown()[1].eIcon, EMsgIcon::Error);
    EXPECT_EQ(script.PendingAnswers(), 0u);
}

// A box nobody scripted is answered as Escape answers it: never a confirmation.
TEST(MessageBoxService, UnscriptedBoxGetsTheRejectAnswer)
{
    CScriptedMessageBoxService script;
    CMessageBoxServiceGuard guard(script);
    // A set with a Cancel button rejects with Cancel. Without one the answer is No or Abort, and a
    // lone OK button leaves only Ok.
    const struct { EMsgButtons eButtons; EMsgResult eAnswer; } cases[] = {
        { EMsgButtons::Ok, EMsgResult::Ok },
        { EMsgButtons::OkCancel, EMsgResult::Cancel },
        { EMsgButtons::YesNo, EMsgResult::No },
        { EMsgButtons::YesNoCancel, EMsgResult::Cancel },
        { EMsgButtons::RetryCancel, EMsgResult::Cancel },
        { EMsgButtons::AbortRetryIgnore, EMsgResult::Abort },
    };
    for (const auto& c : cases)
    {
        // All rows share the same assertion line, so the trace adds the number of the button set
        // to a failure.
        SCOPED_TRACE(static_cast<int>(c.eButtons));
        EXPECT_EQ(UiMessageBox("?", c.eButtons), c.eAnswer);
    }
    EXPECT_EQ(script.Shown().size(), std::size(cases));
}

// Guards nest like a stack: each one puts back the service it found. They must therefore end in
// reverse order of creation, which the inner scopes ensure.
TEST(MessageBoxService, GuardRestoresThePreviousService)
{
    // Kept as a reference and compared by address, since it must be the very same object that
    // returns.
    IMessageBoxService& before = UiMessageBoxService();
    CScriptedMessageBoxService outer, inner;
    {
        CMessageBoxServiceGuard g1(outer);
        {
            CMessageBoxServiceGuard g2(inner);
            EXPECT_EQ(&UiMessageBoxService(), &inner);
        }
        EXPECT_EQ(&UiMessageBoxService(), &outer);
    }
    EXPECT_EQ(&UiMessageBoxService(), &before);
}

// The box the default service would show: its buttons, default, Escape answer and icon.
TEST(MessageBoxService, QtBoxHasTheRequestedButtonsIconAndDefaults)
{
    const struct {
        EMsgButtons eButtons;
        QMessageBox::StandardButtons set;
        QMessageBox::StandardButton eDefault, eEscape;
    } cases[] = {
        { EMsgButtons::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok },
        { EMsgButtons::OkCancel, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel },
        { EMsgButtons::YesNo, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No },
        { EMsgButtons::YesNoCancel, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
          QMessageBox::Cancel },
        { EMsgButtons::RetryCancel, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry,
          QMessageBox::Cancel },
        { EMsgButtons::AbortRetryIgnore, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
          QMessageBox::Abort, QMessageBox::Abort },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.eButtons));
        // The box has no parent, so the unique_ptr owns it. It is only inspected and not shown,
        // hence nothing waits for input.
        std::unique_ptr<QMessageBox> box(
            UiCreateQtMessageBox(nullptr, { "a <b> text", "Cap", c.eButtons, EMsgIcon::Exclamation }));
        EXPECT_EQ(box->standardButtons(), c.set);
        // defaultButton() and escapeButton() return button objects; standardButton() turns them
        // back into the enum values of the table.
        EXPECT_EQ(box->standardButton(box->defaultButton()), c.eDefault);
        EXPECT_EQ(box->standardButton(box->escapeButton()), c.eEscape);
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->text(), "a <b> text");
        // With Qt's automatic detection "<b>" could be taken for markup and vanish from the
        // display. Plain text shows it literally.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->windowTitle(), "Cap");
    }
    const struct { EMsgIcon eIcon; QMessageBox::Icon eQt; } icons[] = {
        { EMsgIcon::None, QMessageBox::NoIcon },           { EMsgIcon::Information, QMessageBox::Information },
        { EMsgIcon::Warning, QMessageBox::Warning },       { EMsgIcon::Question, QMessageBox::Question },
        { EMsgIcon::Stop, QMessageBox::Critical },
    };
    for (const auto& i : icons)
    {
        std::unique_ptr<QMessageBox> box(UiCreateQtMessageBox(nullptr, { "t", "c", EMsgButtons::Ok, i.eIcon }));
        EXPECT_EQ(box->icon(), i.eQt);
    }
    // The button set is passed along because the raw Qt button may not be enough: NoButton becomes
    // Cancel below only because the set is YesNoCancel.
    EXPECT_EQ(UiMsgResultFromQt(QMessageBox::No, EMsgButtons::YesNo), EMsgResult::No);
    EXPECT_EQ(UiMsgResultFromQt(QMessageBox::Retry, EMsgButtons::AbortRetryIgnore), EMsgResult::Retry);
    // A button the box does not have (the window closed some other way) is the reject answer.
    EXPECT_EQ(UiMsgResultFromQt(QMessageBox::NoButton, EMsgButtons::YesNoCancel), EMsgResult::Cancel);
}

// The input is a list of description and pattern fields split by "|" and closed by "||". The
// output puts the patterns in parentheses, separated by spaces, and joins entries with ";;".
TEST(FileFilter, WindowsFormBecomesQtFilter)
{
    // Parentheses in a description are replaced only when they hold patterns: "(*.tif)" gives way
    // to "(*.tif *.img)", while "(v2)" stays. A trailing ";" adds no empty pattern, and "*.*"
    // becomes "*", which also matches names without a dot.
    const struct { const char* in; const char* out; } cases[] = {
        { "TIFF Image (*.tif)|*.tif||", "TIFF Image (*.tif)" },
        { "DEM File (*.gtif;*.tif;*.img)|*.gtif;*.tif;*.img||", "DEM File (*.gtif *.tif *.img)" },
        { "Drawing File (*.dwg;*.dxf;*.shp;)|*.dwg;*.dxf;*.shp;|DWG File (*.dwg;)|*.dwg;|DXF File (*.dxf;)|*.dxf;"
          "|SHP File (*.shp;)|*.shp;||",
          "Drawing File (*.dwg *.dxf *.shp);;DWG File (*.dwg);;DXF File (*.dxf);;SHP File (*.shp)" },
        // the description's own list is replaced by the real patterns
        { "Images (*.tif)|*.tif;*.img||", "Images (*.tif *.img)" },
        { "All Files (*.*)|*.*||", "All Files (*)" },
        { "Points|*.txt; *.csv||", "Points (*.txt *.csv)" },
        { "Bands (v2) file|*.bnd||", "Bands (v2) file (*.bnd)" },
        { "A (*.a)|*.a", "A (*.a)" },                          // no closing "||"
        { "No patterns||Good (*.g)|*.g||", "" },              // the first empty field ends the list
        { "Empty (*.e)|;|Good (*.g)|*.g||", "Good (*.g)" },    // an entry without a pattern is left out
        { "Dangling|", "" },
        { "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(UiFilterFromWindows(c.in), QString(c.out));
    }
}

// The first three calls use up the queue in order, one entry per dialog; QueuePaths supplies both
// files of a single request.
TEST(DialogService, ScriptedDialogsRecordRequestsAndCancelWhenUnscripted)
{
    CScriptedDialogService script;
    CDialogServiceGuard guard(script);
    script.QueuePaths({ "/data/a.tif", "/data/b.tif" });
    script.QueuePath("/data/out.TIL");
    script.QueueColour(QColor(1, 2, 3));

    EXPECT_EQ(UiOpenFiles(nullptr, "Images", "/data", "TIFF (*.tif)"), QStringList({ "/data/a.tif", "/data/b.tif" }));
    EXPECT_EQ(UiSaveFile(nullptr, "Save", "/data", "TIL (*.TIL)", "TIL"), "/data/out.TIL");
    // The variable is both input and output: white is the starting colour that the request
    // records, and the picked colour overwrites it.
    QColor colour(Qt::white);
    EXPECT_TRUE(UiPickColour(nullptr, "Colour", colour));
    EXPECT_EQ(colour, QColor(1, 2, 3));

    // Nothing queued: every kind answers "cancelled", and a colour stays as it was.
    EXPECT_TRUE(UiPickFolder(nullptr, "Select images folder", "/start").isEmpty());
    EXPECT_TRUE(UiOpenFile(nullptr, "Open", "", "").isEmpty());
    EXPECT_TRUE(UiOpenFiles(nullptr, "Open", "", "").isEmpty());
    EXPECT_FALSE(UiPickColour(nullptr, "Colour", colour));
    EXPECT_EQ(colour, QColor(1, 2, 3));

    const auto& requests = script.Requests();
    // Three answered and four cancelled dialogs: a request is recorded whether or not a reply was
    // queued.
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0].eKind, CScriptedDialogService::EKind::OpenFiles);
    EXPECT_EQ(requests[0].sFilter, "TIFF (*.tif)");
    EXPECT_EQ(requests[1].sDefaultSuffix, "TIL");
    // A colour request keeps its starting colour in sStartPath, here white as "#ffffff".
    EXPECT_EQ(requests[2].sStartPath, "#ffffff");
    EXPECT_EQ(requests[3].eKind, CScriptedDialogService::EKind::PickFolder);
    EXPECT_EQ(requests[3].sTitle, "Select images folder");
    EXPECT_EQ(requests[3].sStartPath, "/start");
}

// A box, dialog or menu that a test forgot to script must not wait for an operator who
// cannot come: on the offscreen platform the default services answer "cancelled" at once.
TEST(DefaultServices, AnswerAtOnceWithoutAScreen)
{
    // Fatal, because with a real screen the calls below would open modal windows and wait for
    // someone to close them.
    ASSERT_TRUE(UiIsHeadless());
    // The same reject answer that an unscripted box gets: No for a yes/no question.
    EXPECT_EQ(UiMessageBox("Do you really want to exit?", EMsgButtons::YesNo, EMsgIcon::Question), EMsgResult::No);
    EXPECT_TRUE(UiOpenFile(nullptr, "Open", QString(), QString()).isEmpty());
    EXPECT_TRUE(UiPickFolder(nullptr, "Select images folder", QString()).isEmpty());
    QColor colour(Qt::red);
    EXPECT_FALSE(UiPickColour(nullptr, "Colour", colour));
    BCMenu menu;
    menu.AppendMenu(1, "Set value to all");
    EXPECT_EQ(menu.TrackPopupMenu(nullptr, QPoint()), 0);
    EXPECT_FALSE(UiOpenUrl(QUrl("https://example.com")));
}
