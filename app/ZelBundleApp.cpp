/*
 * Runs one session of the program from start-up to shutdown: the crash reporter comes first, so
 * that the later steps are covered by it, then the GDAL and CAD settings, the splash screen and
 * the main window. InitInstance returns after the main window has closed and been destroyed, and
 * ExitInstance then takes the services down. The two methods share the installed flag, which tells
 * ExitInstance whether there is a reporter to remove. A reporter that fails to install is no
 * reason to stop: its message is kept and logged once the window has a log.
 */
#include "app/ZelBundleApp.h"

#include "app/ZelTrovikDlg.h"
#include "cad/cad.h"
#include "nertools/nertools.h"
#include "project/LogMessage.h"
#include "project/MakerInfo.h"

#include <ossim/init/ossimInit.h>

#include <cpl_conv.h>
#include <cpl_csv.h>
#include <gdal.h>
#include <ogr_api.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include <cstdio>

namespace
{
constexpr int kPropertyValueChars = 1023; // the reporter's 1024-character buffers
// GDAL's block cache: the default (5 % of the memory) lets a window pattern over a large image
// grow the process by hundreds of MB; the readers work window by window and need far less.
constexpr GIntBig kGdalCacheBytes = 128 * 1024 * 1024;

QPixmap SplashPixmap(const QString& sVersion)
{
    QPixmap pixmap(480, 240);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, pixmap.height());
    gradient.setColorAt(0.0, QColor(0x52, 0x57, 0x6E));
    gradient.setColorAt(1.0, QColor(0x28, 0x2A, 0x3A));
    painter.fillRect(pixmap.rect(), gradient);
    painter.setPen(QColor(0xFA, 0xFA, 0xFA));
    QFont font = painter.font();
    font.setPointSize(28);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 50, pixmap.width(), 70), Qt::AlignCenter, QStringLiteral("ZelTrovik"));
    font.setPointSize(10);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(QRect(0, 120, pixmap.width(), 30), Qt::AlignCenter, QStringLiteral("ver. ") + sVersion);
    painter.drawText(QRect(0, 190, pixmap.width(), 30), Qt::AlignCenter, QStringLiteral("Nerivo Software"));
    return pixmap;
}
} // namespace

CR_INSTALL_INFO CZelBundleApp::BuildCrashReportInstallInfo(const QString& sProgramPath, const QString& sVersion)
{
    CR_INSTALL_INFO info; // cb keeps the reporter's own record size
    // completeBaseName drops only the last suffix, so "Tool.x.exe" gives "Tool.x". The name is cut
    // before the subject line below reuses it.
    info.sAppName = QFileInfo(sProgramPath).completeBaseName().left(511);
    info.sAppVersion = sVersion;
    info.sEmailTo = MakerSupportAddress();
    info.sEmailSubject = QStringLiteral("%1 (ver. %2) Error report").arg(info.sAppName, sVersion).left(1023);
    // The method with the greater number is tried first: HTTP, then SMTP, then Simple MAPI.
    info.aPriorities[CR_HTTP] = 3;
    info.aPriorities[CR_SMTP] = 2;
    info.aPriorities[CR_SMAPI] = 1;
    info.dwFlags = CR_INST_ALL_POSSIBLE_HANDLERS | CR_INST_SEND_MANDATORY | CR_INST_SHOW_ADDITIONAL_INFO_FIELDS |
                   CR_INST_ALLOW_ATTACH_MORE_FILES | CR_INST_AUTO_THREAD_HANDLERS;
    return info;
}

std::vector<std::pair<QString, QString>> CZelBundleApp::CrashReportProperties(const QStringList& adapters)
{
    std::vector<std::pair<QString, QString>> properties = {
        { QStringLiteral("ExceptionTypeMeaning"), crExceptionTypeMeaning() },
        { QStringLiteral("OS_Info"), NVT_GetOSInfo() },
        { QStringLiteral("Screen_Pixel_Depth"), NVT_GetPixelDepth() },
        { QStringLiteral("Screen_Resolution"), NVT_GetResolution() },
        { QStringLiteral("RAM_Info"), NVT_GetRAMInfo() },
    };
    for (qsizetype i = 0; i < adapters.size(); ++i)
        properties.emplace_back(QStringLiteral("Graphic_Adapter_%1").arg(i), adapters[i]);
    // Runs after the adapters are appended, so their texts are cut as well; shorter values stay as
    // they are.
    for (auto& property : properties)
        property.second.truncate(kPropertyValueChars);
    return properties;
}

void CZelBundleApp::ReleaseGdalTables()
{
    // A null file name releases all loaded CSV tables, not just one.
    CSVDeaccess(nullptr);
    CPLFinderClean();
}

bool CZelBundleApp::InitInstance()
{
    const QString sProgramPath = QCoreApplication::applicationFilePath();
    QString sVersion, sSecond;
    NVT_GetVersionInfo(sProgramPath, sVersion, sSecond);

    const CR_INSTALL_INFO info = BuildCrashReportInstallInfo(sProgramPath, sVersion);
    if (crInstall(&info) != 0)
    {
        // There is no log list yet, so the message goes to standard output now and to the log
        // after OnInitDialog.
        crGetLastErrorMsg(m_strCrashReporterError, 512);
        std::printf("%s\n", m_strCrashReporterError.toLocal8Bit().constData());
        std::fflush(stdout);
    }
    else
    {
        m_bCrashReporterInstalled = true;
        QStringList adapters;
        NVT_GetDisplayAdaptersList(adapters);
        for (const auto& [sName, sValue] : CrashReportProperties(adapters))
            crAddProperty(sName, sValue);
    }

    GDALAllRegister();
    OGRRegisterAll();
    GDALSetCacheMax64(kGdalCacheBytes);

    // The drawing background and the selection colour, before the first drawing is created.
    CadSetColor(0, 0x6E5752);
    CadSetColor(256, 0x52576E);

    NVT_ShowSplashScreen(SplashPixmap(sVersion), 1000);

    // The window is a local, so its destructor has released the project and the overview before
    // ExitInstance finalizes OSSIM.
    CZelTrovikDlg dlg;
    dlg.OnInitDialog();
    if (!m_strCrashReporterError.isEmpty())
        LogMessage(QStringLiteral("Crash reporter not installed: ") + m_strCrashReporterError);
    dlg.exec();
    return false;
}

int CZelBundleApp::ExitInstance()
{
    // Uninstalling is tied to a successful crInstall, and clearing the flag below keeps a second
    // call from uninstalling twice.
    if (m_bCrashReporterInstalled)
        crUninstall();
    m_bCrashReporterInstalled = false;
    ossimInit::instance()->finalize();
    return 0;
}
