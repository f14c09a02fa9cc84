#include "support/PeakMemory.h"

#include <sys/resource.h>

double PeakResidentMB()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return -1.0;
    return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}
