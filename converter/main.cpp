// Plomar: converts one drawing between `.vec` and DXF or DWG, then ends.
// Exit code: 0 converted, 1 the conversion failed, 2 a bad command line.

#include "converter/PlomarCommandLine.h"
#include "converter/PlomarDlg.h"
#include "ui/AppInit.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    // The line is read before QApplication takes out the options it knows.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CPlomarCommandLine line;
    if (!ParsePlomarCommandLine(JoinPlomarArguments(arguments), line))
        return 2;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plomar"));
    UiInitApplication();
    CPlomarDlg dialog(line.sCaption, line.sSource, line.sTarget);
    return dialog.exec() == QDialog::Accepted ? 0 : 1;
}
