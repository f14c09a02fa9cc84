// ZelTrovik start-up.
#include "ui/AppInit.h"

#include <QApplication>
#include <QDialog>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZelTrovik")); // caption of every message box
    UiInitApplication();

    // The main window is a modal dialog run on its own loop; when it closes the program ends.
    QDialog mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("ZelTrovik"));
    mainWindow.resize(1024, 768);
    mainWindow.exec();
    return 0;
}
