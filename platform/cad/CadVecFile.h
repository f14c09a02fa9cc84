#pragma once

// The engine's own drawing file, ".vec" (format in README.md of this folder).

#include "CadModel.h"

#include <QByteArray>

#include <functional>

namespace cad
{

/// Progress report of the file readers and writers: percent 0..100.
using Progress = std::function<void(int)>;

/// Serialises the drawing's content.
QByteArray WriteVec(const Content& c, const Progress& progress);
/// Parses a whole file; on failure returns false with a reason and leaves `out` unspecified.
bool ReadVec(const QByteArray& bytes, Content& out, QString& reason, const Progress& progress);

} // namespace cad
