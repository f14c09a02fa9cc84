/*
 * Start-up and shutdown around one shared instance: initialize registers GDAL's drivers, reads the
 * preferences and hands them to the elevation manager, and finalize empties that manager again.
 */
#include "ossim/init/ossimInit.h"

#include "ossim/elevation/ossimElevManager.h"

#include <cpl_error.h>
#include <gdal.h>

#include <cstring>

ossimInit* ossimInit::instance()
{
    static ossimInit init;
    return &init;
}

void ossimInit::initialize(int argc, char** argv)
{
    GDALAllRegister();
    m_problems.clear();
    m_prefsFile.clear();
    for (int i = 0; argv && i + 1 < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "-P") == 0 && argv[i + 1])
            m_prefsFile = argv[i + 1];

    ossimKeywordlist prefs(':');
    if (m_prefsFile.empty())
        m_problems.push_back("no preferences file given (-P)");
    else if (!prefs.addFile(m_prefsFile))
        m_problems.push_back(prefs.getErrorMessage());
    for (const std::string& p : m_problems)
        CPLError(CE_Warning, CPLE_AppDefined, "Preferences: %s", p.c_str());

    // Done even when reading failed, so that the elevation manager drops the sources of an earlier
    // call instead of keeping them.
    m_prefs = prefs;
    const std::vector<std::string> elevProblems = ossimElevManager::instance()->loadState(m_prefs);
    m_problems.insert(m_problems.end(), elevProblems.begin(), elevProblems.end());
    m_initialized = true;
}

void ossimInit::finalize()
{
    ossimElevManager::instance()->clear();
}
