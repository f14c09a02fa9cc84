#pragma once

// One drawing converted between the CAD engine's `.vec` and DXF or DWG, with the engine's
// file progress shown on a progress sink. Widget-free; user-interface thread only.

#include "cad/cad.h"
#include "project/ProgressSink.h"

#include <QString>

/// True for the accepted pairs: ".vec" to ".dwg" or ".dxf", and ".dwg" or ".dxf" to ".vec";
/// extensions compared regardless of case.
bool IsConvertiblePair(const QString& sSource, const QString& sTarget);

/// The file a conversion to sTarget writes: a ".dwg" target is written as DXF beside it under
/// the same base name (DWG cannot be written here); any other target as it stands.
QString WrittenTargetPath(const QString& sTarget);

class CPlomarConversion
{
public:
    /// progress is not owned and must outlive the conversion.
    CPlomarConversion(QString sSource, QString sTarget, CProgressSink& progress);
    ~CPlomarConversion();

    /// Converts: 1 when the source was read and the target written, else 0. Only a complete
    /// target is written (the engine replaces the file once it is whole), so a failed read or
    /// write, like a refused pair, leaves every file as it was. While it runs, this conversion
    /// is Current() and receives the engine's load/save events.
    int Convert();

    /// The conversion that is running, null otherwise.
    static CPlomarConversion* Current();

    /// The engine's load/save event callback; does nothing while no conversion runs.
    static void LoadSaveProgressCallback(VDWG hDrawing, int nMode, int nEvent, int nPercent);

    /// One load/save event shown on the progress: the start of an operation sets its text
    /// ("Converting file.." when loading, "Saving file.." when saving), position 0 and a new
    /// time estimate; progress sets the position; the end clears the text and the position.
    /// Messages are pumped after every event (and once more at the start of an operation).
    void OnLoadSave(int nMode, int nEvent, int nPercent);

private:
    QString m_sSource;
    QString m_sTarget;
    CProgressSink& m_progress;
};
