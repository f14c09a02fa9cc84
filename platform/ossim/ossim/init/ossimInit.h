#pragma once

#include "ossim/base/ossimFilename.h"
#include "ossim/base/ossimKeywordlist.h"

#include <string>
#include <vector>

/// Start-up of the sensor-model library: registers the GDAL drivers and reads the preferences
/// file named by "-P <file>" among the arguments, which sets up the elevation sources.
class ossimInit
{
public:
    static ossimInit* instance();

    /// Every call reads the preferences again and rebuilds the elevation sources. Without
    /// "-P", or with a file that cannot be read, the elevation manager has no source; the
    /// problems are reported through CPLError and kept in getProblems().
    void initialize(int argc, char** argv);
    /// Closes the elevation sources' datasets. Call it before main returns: the process's own
    /// teardown ends GDAL's and PROJ's state in an order that the elevation manager, a static
    /// of its own, cannot follow.
    void finalize();
    bool isInitialized() const { return m_initialized; }
    const ossimFilename& getPreferencesFile() const { return m_prefsFile; }
    const ossimKeywordlist& getPreferences() const { return m_prefs; }
    const std::vector<std::string>& getProblems() const { return m_problems; }

private:
    bool m_initialized = false;
    ossimFilename m_prefsFile;
    ossimKeywordlist m_prefs{':'};
    std::vector<std::string> m_problems;
};
