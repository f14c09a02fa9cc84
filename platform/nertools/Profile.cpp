#include "nertools/Profile.h"

#include "nertools/Buffer.h"
#include "nertools/Files.h"
#include "nertools/IniFile.h"

#include <QMutex>
#include <QMutexLocker>

namespace
{
// Serialises the read-modify-write of the profile between threads of this process.
QMutex g_profileMutex;
} // namespace

QString NVT_GetUserProfilePath()
{
    return NvtXdgBaseFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/ZelTrovik/ZelTrovik.ini");
}

int NVT_GetUserProfileString(const QString& sSection, const QString& sKey, const QString& sDefault,
                             QString& sOut, int nSize)
{
    QMutexLocker lock(&g_profileMutex);
    CIniFile ini(NVT_GetUserProfilePath());
    const QString sValue = ini.Load() ? ini.Value(sSection, sKey, sDefault) : sDefault;
    return NvtCopyToBuffer(sValue, sOut, nSize);
}

int NVT_WriteUserProfileString(const QString& sSection, const QString& sKey, const QString& sValue)
{
    QMutexLocker lock(&g_profileMutex);
    CIniFile ini(NVT_GetUserProfilePath());
    // Quoted where needed, so that separator texts such as " " survive the reading rules.
    if (!ini.Load() || !ini.SetValue(sSection, sKey, CIniFile::QuotedValue(sValue)))
        return 0;
    return ini.Save() ? 1 : 0;
}
