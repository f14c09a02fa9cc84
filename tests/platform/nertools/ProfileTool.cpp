// A second program for the profile tests: reads or writes one profile value in its own process,
// as a later start of the application would.
//   nertools_profile_tool write <section> <key> <value>   exit code 0 when stored
//   nertools_profile_tool read <section> <key> <default>  prints the value
#include "nertools/Profile.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    if (args[1] == QLatin1String("write"))
        return NVT_WriteUserProfileString(args[2], args[3], args[4]) ? 0 : 1;
    if (args[1] == QLatin1String("read"))
    {
        QString sValue;
        NVT_GetUserProfileString(args[2], args[3], args[4], sValue, 4096);
        std::fputs(sValue.toUtf8().constData(), stdout);
        return 0;
    }
    return 2;
}
