#pragma once

// The main window's Search Tie Points command apart from its widgets: the question before
// earlier results are replaced, the residuals of the ground points, the job bracket around the
// search dialog and the flags afterwards.

class CProjectState;

/// What the command needs of the main window.
class CSearchCommandWindow
{
public:
    virtual ~CSearchCommandWindow() = default;
    virtual void DisableControlsForJob() = 0;
    virtual void RestoreControlsAfterJob() = 0;
    /// Runs the search dialog modally. Returns 1 when it ended with OK (the search succeeded),
    /// else 0; nFound receives the number of automatic tie points the search produced.
    virtual int RunSearchDialog(int& nFound) = 0;
    /// Repaints the main progress bar.
    virtual void RepaintProgress() {}
};

/// The command on the project `st`. Returns the dialog's result, or -1 when the operator
/// declined to replace earlier results (nothing changed then). The project's tie points and
/// their overview entities stay until a successful search replaces them; m_bAbort is cleared
/// at the start and at the end, m_bImagesChanged at the end whatever the result.
int SearchTiePointsCommand(CProjectState& st, CSearchCommandWindow& window);
