#pragma once

/// Peak resident memory of this process in MB (the kernel's high-water mark), for the memory
/// benchmarks; -1 when it cannot be read.
double PeakResidentMB();

/// Resident memory of this process now in MB; -1 when it cannot be read.
double ResidentMB();

/// Lowers the kernel's high-water mark to the memory resident now, so that PeakResidentMB then
/// tells the peak of what runs next; false when the kernel refused.
bool ResetPeakResident();
