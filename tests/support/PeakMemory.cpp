#include "support/PeakMemory.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace
{
/// A "Vm...:  <kB> kB" line of /proc/self/status in MB; -1 when missing.
double StatusMB(const char* pszKey)
{
    std::ifstream status("/proc/self/status");
    std::string sLine;
    const std::string sKey = std::string(pszKey) + ":";
    while (std::getline(status, sLine))
        if (sLine.compare(0, sKey.size(), sKey) == 0)
            return std::stod(sLine.substr(sKey.size())) / 1024.0;
    return -1.0;
}
} // namespace

double PeakResidentMB()
{
    // The status file's mark follows ResetPeakResident; getrusage's does not.
    const double dPeak = StatusMB("VmHWM");
    if (dPeak >= 0.0)
        return dPeak;
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return -1.0;
    return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

double ResidentMB()
{
    return StatusMB("VmRSS");
}

bool ResetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear.flush());
}
