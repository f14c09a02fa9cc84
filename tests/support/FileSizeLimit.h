#pragma once

// Full-disk faults without root: a child process under RLIMIT_FSIZE, with SIGXFSZ ignored, sees
// every write past the limit fail with EFBIG.

#include <functional>

/// Forks; the child sets the file-size limit to nBytes, ignores SIGXFSZ, runs work and exits with
/// its result. Returns the child's exit code, or -1 when it ended otherwise. work runs on the
/// child's only thread and must not start threads or touch the test framework.
int RunWithFileSizeLimit(long long nBytes, const std::function<int()>& work);
