// The Tools menu on a real X server (run under xvfb-run by ctest): Merge TIL chosen from the menu
// as the operator does, on a two-tile product the test writes, with the menu and the final box
// kept as screenshots. Part of the xvfb_main_window executable.
#include "app/ZelTrovikDlg.h"

#include "XServerTest.h"

#include "support/TilProduct.h"
#include "ui/DialogService.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace
{
QByteArray ReadBytes(const QString& sPath)
{
    QFile f(sPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(ToolsMenuOnXServer, MergeTilRunsFromTheMenuOnATwoTileProduct)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteTwoTileProduct(QDir(dir.path()), 11.9, 43.25));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));

    // Start-up boxes (missing elevation and the like) are answered; the command's box is real.
    auto pStartBoxes = std::make_unique<CScriptedMessageBoxService>();
    auto pStartGuard = std::make_unique<CMessageBoxServiceGuard>(*pStartBoxes);
    CZelTrovikDlg dlg;
    dlg.OnInitDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    QTest::qWait(300);
    pStartGuard.reset();

    QAction* pMerge = nullptr;
    for (QAction* pAction : dlg.m_pMenuTools->actions())
        if (pAction->text() == QStringLiteral("Merge TIL"))
            pMerge = pAction;
    ASSERT_NE(pMerge, nullptr);

    QTest::mouseClick(dlg.m_pMenuBar, Qt::LeftButton, {},
                      dlg.m_pMenuBar->actionGeometry(dlg.m_pMenuTools->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.m_pMenuTools->isVisible(); }, 5000));
    QTest::qWait(300);
    EXPECT_FALSE(GrabScreen(ArtefactPath(QStringLiteral("tools_menu_merge_til.png"))).isNull());

    CScriptedDialogService dialogs;
    CDialogServiceGuard dialogGuard(dialogs);
    dialogs.QueuePath(dir.filePath(QStringLiteral("Scene.TIL")));
    dialogs.QueuePath(dir.filePath(QStringLiteral("mosaic.tif")));
    dialogs.QueuePath(dir.filePath(QStringLiteral("out/Mosaic.TIL")));
    QString sBox;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!pBox || !pBox->isVisible())
            return;
        poll.stop();
        QTest::qWait(300);
        sBox = pBox->text();
        GrabScreen(ArtefactPath(QStringLiteral("merge_til_done.png")));
        pBox->accept();
    });
    poll.start();
    QTest::mouseClick(dlg.m_pMenuTools, Qt::LeftButton, {}, dlg.m_pMenuTools->actionGeometry(pMerge).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sBox.isEmpty(); }, 20000));
    EXPECT_EQ(sBox, QStringLiteral("Process done"));
    ASSERT_EQ(dialogs.Requests().size(), 3u);

    const QByteArray til = ReadBytes(dir.filePath(QStringLiteral("out/Mosaic.TIL")));
    EXPECT_TRUE(til.startsWith("bandId = \"P\";\r\nnumTiles = 1;\r\ntileSizeX = 20000;\r\ntileSizeY = 5000;\r\n"));
    EXPECT_TRUE(til.contains("\tfilename = \"mosaic.tif\";\r\n"));
    EXPECT_EQ(ReadBytes(dir.filePath(QStringLiteral("out/Mosaic.RPB"))), ReadBytes(dir.filePath(QStringLiteral("scene.rpb"))));
    EXPECT_EQ(ReadBytes(dir.filePath(QStringLiteral("out/Mosaic.IMD"))), ReadBytes(dir.filePath(QStringLiteral("Scene.imd"))));

    // The hidden button, once usable, runs the RPC text export: its first question is the
    // images to export.
    dialogs.QueueCancel();
    EXPECT_TRUE(dlg.m_btnRpcGeomToTxt->isHidden());
    dlg.m_btnRpcGeomToTxt->setEnabled(true);
    dlg.m_btnRpcGeomToTxt->click();
    ASSERT_EQ(dialogs.Requests().size(), 4u);
    EXPECT_EQ(dialogs.Requests()[3].eKind, CScriptedDialogService::EKind::OpenFiles);

    CScriptedMessageBoxService endBoxes;
    CMessageBoxServiceGuard endGuard(endBoxes);
    endBoxes.QueueAnswer(EMsgResult::Yes);
    dlg.close();
}
