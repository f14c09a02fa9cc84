/*
 * Gathers version, system, screen, memory and graphics card facts, mostly as text for display.
 * Memory and card data come from small kernel text files; their parsing is kept apart from the
 * fixed paths, so the same code runs on given bytes or another root folder. Nothing is cached, and
 * what cannot be found shows as "unknown", zero or an empty list instead of an error.
 */
#include "nertools/SystemInfo.h"

#include "ZtVersion.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSysInfo>

#include <algorithm>

namespace
{
QByteArray ReadSmallFile(const QString& sPath)
{
    QFile file(sPath);
    // A file that cannot be opened looks like an empty one; the parsers then find no fields in it.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(64 * 1024); // /proc and /sys files report no size; these are small
}

QScreen* PrimaryScreen()
{
    // Screens exist only with a QGuiApplication. The cast gives null for a plain QCoreApplication
    // or when no application object exists yet, and callers then answer "unknown".
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen()
                                                                      : nullptr;
}
} // namespace

// The path is ignored: both texts receive the version built into the program, and the result is
// always 1.
int NVT_GetVersionInfo(const QString&, QString& sVersion, QString& sSecond)
{
    sVersion = QStringLiteral(ZT_VERSION_TEXT);
    sSecond = sVersion;
    return 1;
}

QString NVT_GetOSInfo()
{
    // One arg() call with all texts replaces the markers in a single pass, so a '%' and digit
    // inside a system name is not taken for a marker.
    return QStringLiteral("%1, kernel %2 %3, %4")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QSysInfo::currentCpuArchitecture());
}

QString NVT_GetPixelDepth()
{
    QScreen* pScreen = PrimaryScreen();
    return pScreen ? QStringLiteral("%1 bits per pixel").arg(pScreen->depth()) : QStringLiteral("unknown");
}

QString NVT_GetResolution()
{
    QScreen* pScreen = PrimaryScreen();
    if (!pScreen)
        return QStringLiteral("unknown");
    const QSize size = pScreen->geometry().size();
    return QStringLiteral("%1 x %2 pixels").arg(size.width()).arg(size.height());
}

CPhysicalMemory NvtPhysicalMemoryFromMeminfo(const QByteArray& meminfo)
{
    CPhysicalMemory memory;
    for (const QByteArray& line : meminfo.split('\n'))
    {
        // simplified() shrinks the padding to single blanks, so "MemTotal:    16384 kB" splits
        // into name, number and unit. 16384 kB gives 16777216 bytes. Blank lines have fewer than
        // two fields and are skipped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        bool bOk = false;
        const qulonglong nKb = fields[1].toULongLong(&bOk);
        if (!bOk)
            continue;
        if (fields[0] == "MemTotal:")
            memory.nTotalBytes = nKb * 1024;
        else if (fields[0] == "MemAvailable:")
            memory.nAvailableBytes = nKb * 1024;
    }
    // A value whose line is missing or has no valid number keeps the default of CPhysicalMemory.
    return memory;
}

CPhysicalMemory NvtGetPhysicalMemory()
{
    return NvtPhysicalMemoryFromMeminfo(ReadSmallFile(QStringLiteral("/proc/meminfo")));
}

QString NvtRamInfoFromMeminfo(const QByteArray& meminfo)
{
    const CPhysicalMemory memory = NvtPhysicalMemoryFromMeminfo(meminfo);
    // A total of 0 means that no usable MemTotal line was found.
    if (memory.nTotalBytes == 0)
        return QStringLiteral("unknown");
    const std::uint64_t nMiB = 1024 * 1024;
    // Whole-number division rounds down, and a MB here is 1024 * 1024 bytes: 16777216 bytes show
    // as 16 MB.
    QString sText = QStringLiteral("Total: %1 MB").arg(memory.nTotalBytes / nMiB);
    if (memory.nAvailableBytes > 0)
        sText += QStringLiteral(", available: %1 MB").arg(memory.nAvailableBytes / nMiB);
    return sText;
}

QString NVT_GetRAMInfo()
{
    return NvtRamInfoFromMeminfo(ReadSmallFile(QStringLiteral("/proc/meminfo")));
}

QStringList NvtDisplayAdapters(const QString& sSysRoot)
{
    // The anchors leave only names that are "card" and a number; the captured digits serve as the
    // sort key below.
    static const QRegularExpression cardName(QStringLiteral("^card(\\d+)$"));
    const QDir drm(sSysRoot + QStringLiteral("/class/drm"));
    std::vector<std::pair<int, QString>> cards;
    for (const QString& sName : drm.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System))
    {
        const QRegularExpressionMatch match = cardName.match(sName);
        if (!match.hasMatch())
            continue; // connectors (card0-HDMI-A-1) and render nodes
        QString sDriver;
        QString sPciId;
        // The file holds NAME=value lines. Both prefixes are 7 characters long, hence mid(7):
        // "DRIVER=abc" gives "abc". If the file is missing, the card is still listed, with
        // "unknown driver".
        for (const QByteArray& line : ReadSmallFile(drm.filePath(sName + QStringLiteral("/device/uevent"))).split('\n'))
        {
            if (line.startsWith("DRIVER="))
                sDriver = QString::fromUtf8(line.mid(7)).trimmed();
            else if (line.startsWith("PCI_ID="))
                sPciId = QString::fromUtf8(line.mid(7)).trimmed();
        }
        QString sText = sName + QStringLiteral(": ") + (sDriver.isEmpty() ? QStringLiteral("unknown driver") : sDriver);
        if (!sPciId.isEmpty())
            sText += QStringLiteral(", PCI ") + sPciId;
        cards.emplace_back(match.captured(1).toInt(), sText);
    }
    // Pairs compare by number first, so card2 comes before card10, which sorting by name would
    // reverse.
    std::sort(cards.begin(), cards.end());
    QStringList adapters;
    for (const auto& card : cards)
        adapters.append(card.second);
    return adapters;
}

int NVT_GetDisplayAdaptersList(QStringList& aAdapters)
{
    // Replaces whatever the list held; 0 means that no card was found.
    aAdapters = NvtDisplayAdapters(QStringLiteral("/sys"));
    return int(aAdapters.size());
}
