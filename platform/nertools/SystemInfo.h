#pragma once

// Descriptive texts about the program and the machine (crash reports, About box, reports).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

/// The program's version in sVersion and sSecond: major, minor, patch and the revision count of
/// the source tree, comma-separated, then the revision in brackets ("1, 0, 0, 812 (3fa2c01d9e)";
/// a '+' after it when the tree had uncommitted changes; "1, 0, 0, 0" built outside a
/// repository). Two builds of different revisions have different texts. All modules of this build
/// share one version, so sModule only names the caller's module. Returns nonzero.
int NVT_GetVersionInfo(const QString& sModule, QString& sVersion, QString& sSecond);

/// Operating system, kernel and processor architecture.
QString NVT_GetOSInfo();

/// Colour depth of the primary screen, e.g. "24 bits per pixel"; "unknown" without a screen.
/// Needs the QGuiApplication; thread of the user interface only.
QString NVT_GetPixelDepth();

/// Size of the primary screen, e.g. "1920 x 1080 pixels"; "unknown" without a screen.
QString NVT_GetResolution();

/// Total and available memory from /proc/meminfo, e.g. "Total: 15934 MB, available: 9120 MB";
/// "unknown" when it cannot be read.
QString NVT_GetRAMInfo();

/// One text per graphics adapter (DRM card) into aAdapters (emptied first), in card order, e.g.
/// "card0: i915, PCI 8086:3E92". Returns the count; 0 where the system shows no adapter.
int NVT_GetDisplayAdaptersList(QStringList& aAdapters);

/// Physical memory of the machine in bytes; a value that is not known is 0.
struct CPhysicalMemory
{
    std::uint64_t nTotalBytes = 0;
    std::uint64_t nAvailableBytes = 0;
};

/// The MemTotal and MemAvailable lines of a /proc/meminfo text (values in kB). A missing or
/// malformed line leaves its value 0.
CPhysicalMemory NvtPhysicalMemoryFromMeminfo(const QByteArray& meminfo);

/// The physical memory of this machine, read from /proc/meminfo.
CPhysicalMemory NvtGetPhysicalMemory();

/// The RAM text of NVT_GetRAMInfo from the content of a meminfo file.
QString NvtRamInfoFromMeminfo(const QByteArray& meminfo);

/// The adapter texts of NVT_GetDisplayAdaptersList read below sSysRoot (normally "/sys").
QStringList NvtDisplayAdapters(const QString& sSysRoot);
