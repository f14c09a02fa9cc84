// INI files (profiles, settings) through CIniFile::Load. A file that loads answers every
// look-up; a value set with the quoting rules reads back as set, also after a save and a load.
#include "FuzzSupport.h"

#include "nertools/IniFile.h"

namespace
{

void WriteSeeds(const QString& sFolder)
{
    CIniFile ini(FuzzPath("seed.ini"));
    ini.SetValue("Settings", "SoftwareVer", CIniFile::QuotedValue("1, 0, 0, 0"));
    ini.SetValue("Settings", "nGroup", "1");
    ini.SetValue("grp0", "groupName", CIniFile::QuotedValue(" padded name "));
    ini.SetValue("grp0", "prop0value", CIniFile::QuotedValue("\"quoted\""));
    ini.SetValue("Other", "key", "a=b;c");
    ini.Save();
    FuzzSeed(sFolder, "settings.ini", FuzzRead(ini.Path()));
}

} // namespace

ZT_FUZZ_INITIALIZE(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    CIniFile ini(FuzzWrite("in.ini", pData, nSize));
    if (!ini.Load())
        return 0;
    const QStringList sections = ini.Sections();
    for (const QString& sSection : sections)
        for (const QString& sKey : ini.Keys(sSection))
            if (!ini.Contains(sSection, sKey))
                FuzzFinding("a listed key is not found");
    // A value stored under the first key of the file (or a new one) reads back as stored.
    const QString sSection = sections.isEmpty() ? QStringLiteral("New") : sections.front();
    const QStringList keys = ini.Keys(sSection);
    const QString sKey = keys.isEmpty() ? QStringLiteral("key") : keys.front();
    const QString sValue = QStringLiteral(" \"set value\" ");
    if (!ini.SetValue(sSection, sKey, CIniFile::QuotedValue(sValue)))
        return 0; // a name no line can hold
    if (ini.Value(sSection, sKey) != sValue)
        FuzzFinding("a set value does not read back");
    if (!ini.Save())
        FuzzFinding("a loaded file cannot be saved");
    CIniFile again(ini.Path());
    if (!again.Load() || again.Value(sSection, sKey) != sValue)
        FuzzFinding("a set value does not read back after a save");
    return 0;
}
