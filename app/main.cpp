// ZelTrovik start-up.
#include "app/ZelBundleApp.h"
#include "ui/AppInit.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv)
{
    std::atexit(&CZelBundleApp::ReleaseGdalTables);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZelTrovik")); // caption of every message box
    UiInitApplication();

    // The main window is the program's only loop; when it closes the program ends.
    CZelBundleApp theApp;
    theApp.InitInstance();
    return theApp.ExitInstance();
}
