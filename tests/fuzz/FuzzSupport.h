#pragma once

// What the fuzz targets share: a private scratch folder, writing the bytes a reader sees to a
// file there, the seeds each target writes with the project's own writers, and reporting a
// finding so that libFuzzer keeps the input.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

/// A file of this process's scratch folder (made at the first call, removed at exit).
QString FuzzPath(const QString& sName);

/// Writes the bytes to FuzzPath(sName) and returns that path; aborts when it cannot.
QString FuzzWrite(const QString& sName, const std::uint8_t* pData, std::size_t nSize);
QString FuzzWrite(const QString& sName, const QByteArray& bytes);

/// The whole file, empty when it cannot be read.
QByteArray FuzzRead(const QString& sPath);

/// For LLVMFuzzerInitialize: starts GDAL, answers message boxes without a window, and, when
/// the environment variable ZT_FUZZ_WRITE_SEEDS names a folder, calls writeSeeds with it (the
/// target writes its seed files there through the project's writers) and ends the process.
void FuzzInitialize(const std::function<void(const QString& sFolder)>& writeSeeds);

/// Defines LLVMFuzzerInitialize as FuzzInitialize with the target's seed writer.
#define ZT_FUZZ_INITIALIZE(writeSeeds)                                                                        \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                                        \
    {                                                                                                          \
        FuzzInitialize(writeSeeds);                                                                            \
        return 0;                                                                                              \
    }

/// A seed file sName of the folder with the given bytes.
void FuzzSeed(const QString& sFolder, const QString& sName, const QByteArray& bytes);

/// A fault the reader must never show (a drawing that opened and cannot be reopened, ...):
/// prints it and aborts, so libFuzzer reports the input.
[[noreturn]] void FuzzFinding(const char* pszWhat);
