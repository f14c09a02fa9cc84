#pragma once

#include <QString>

/// Folder of the real test data (images with RPC models, DEMs, keyword lists), read-only.
/// ZT_SHARED_DATA overrides the folder that the build found beside the source tree.
QString TestDataDir();

/// Path of a file below the test data folder, e.g. TestDataPath("pleiades-triplet/img_01.tif").
QString TestDataPath(const QString& sRelative);

/// Path of a file below the test data folder as a std::string for C and GDAL interfaces.
std::string TestDataPathStd(const QString& sRelative);

/// Path of a kept input that once made a reader of outside files fail (tests/fuzz/inputs), e.g.
/// FuzzInputPath("pgon-int-overflow.bin").
QString FuzzInputPath(const QString& sName);

/// The bytes of such an input; empty when it is missing.
QByteArray FuzzInput(const QString& sName);

/// Points HOME and the XDG configuration, cache, data and state folders below sHome, so that a
/// test run never reads or writes the user's own profile, settings or crash reports. Call before
/// the QApplication is created.
void UseTemporaryHome(const QString& sHome);
