/*
 * Forks a child to run the callback under a file-size cap, while the parent waits for its exit
 * status.
 */
#include "support/FileSizeLimit.h"

#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int RunWithFileSizeLimit(long long nBytes, const std::function<int()>& work)
{
    // Empties stdio buffers so the child inherits no pending output to write twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(nBytes), static_cast<rlim_t>(nBytes)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(125);
        ::_exit(work());
    }
    int nStatus = 0;
    while (::waitpid(pid, &nStatus, 0) < 0)
    {
    }
    // Only the low 8 bits of work's result survive: 256 returns as 0.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}
