#pragma once

/// Peak resident memory of this process in MB (the kernel's high-water mark), for the memory
/// benchmarks; -1 when it cannot be read.
double PeakResidentMB();
