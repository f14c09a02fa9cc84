// The settings file (settings.ini) through CProcessSettings::Load; message boxes answer Yes. A
// file that loads is saved to a new file, which loads with the same groups and properties.
#include "FuzzSupport.h"

#include "project/ProcessSettings.h"

#include <QFile>

namespace
{

// Seeds one file with a single-value property, a three-value list, and names and values holding
// the padding, quotes, semicolon and equals sign that an INI line could confuse with its own
// syntax.
void WriteSeeds(const QString& sFolder)
{
    CProcessSettings settings;
    settings.AddProperty("Search", "GridStep", {"100"}, "Grid step (pixels)");
    settings.AddProperty("Search", "Bands", {"R", "G", "B"}, "Bands read");
    settings.AddProperty(" Padded group ", "\"Quoted\"", {" a ", "b;c"}, "x = y");
    const QString sPath = FuzzPath("seed.ini");
    // Without a file left from an earlier run, the seed can hold only the three properties added
    // above.
    QFile::remove(sPath);
    settings.Save(sPath);
    FuzzSeed(sFolder, "settings.ini", FuzzRead(sPath));
}

} // namespace

ZT_FUZZ_INITIALIZE(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    CProcessSettings settings;
    if (!settings.Load(FuzzWrite("settings.ini", pData, nSize)))
        return 0;
    const QString sOut = FuzzPath("saved.ini");
    // Every input saves to this same path, so the previous input's file must go before its groups
    // can mix with these.
    QFile::remove(sOut);
    if (!settings.Save(sOut))
        FuzzFinding("loaded settings cannot be saved");
    CProcessSettings back;
    if (!back.Load(sOut))
        FuzzFinding("saved settings do not load");
    // The loops below walk only the groups of the loaded settings; an extra group in the saved
    // file shows up only here.
    if (back.GroupNames() != settings.GroupNames())
        FuzzFinding("groups change through a save");
    for (const QString& sGroup : settings.GroupNames())
    {
        if (back.GroupProperties(sGroup) != settings.GroupProperties(sGroup))
            FuzzFinding("properties change through a save");
        // Values are looked up by property name alone, without the group.
        for (const QString& sName : settings.GroupProperties(sGroup))
            if (back.Values(sName) != settings.Values(sName))
                FuzzFinding("a value changes through a save");
    }
    return 0;
}
