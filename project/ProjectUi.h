#pragma once

// What the core asks of the main window without knowing it: the window implements this interface
// (app/) and installs itself on the project state; code without a window keeps the default, which
// does nothing.

#include <QString>

#include <vector>

class CZelTrovikSettings;

/// Hooks of the main window that project code calls after it changed the project. Every hook has
/// a default that does nothing, so the core, tests and tools run without a window.
class CProjectUi
{
public:
    virtual ~CProjectUi() = default;
    /// Enables the commands by the project's state (the main window's enable rules).
    virtual void UpdateControls() {}
    /// Shows the overview's cursor read-out (map coordinates, "%.3f, %.3f").
    virtual void ShowCursorPosition(const QString& sText) { (void)sText; }
    /// Rebuilds the image footprints and thumbnails of the overview (after a project is opened,
    /// images are added or removed, or the coordinate system changed).
    virtual void UpdateImageFootprints() {}
    /// Shows the picture file in the main window's image preview; an empty path clears and hides
    /// the preview.
    virtual void ShowImagePreview(const QString& sPath) { (void)sPath; }
    /// Shows or hides the overview's tie-point layer as the Tie Points view toggle stands.
    virtual void ApplyTiePointsView() {}
    /// A project was created or opened: the window shows sStatus on its status line and makes the
    /// project commands usable as after New and Open (the core calls UpdateControls next).
    virtual void ProjectOpened(const QString& sStatus) { (void)sStatus; }
    /// Runs the settings editor on the store; true when it ended with OK (the store then holds
    /// the edited, validated values). Without a window nothing is edited.
    virtual bool RunSettingsEditor(CZelTrovikSettings& settings) { (void)settings; return false; }
    /// The job bracket of a long job (search, adjustment): saves the enable state of the command
    /// buttons and disables all but Abort; the restore brings the saved states back.
    virtual void DisableControlsForJob() {}
    virtual void RestoreControlsAfterJob() {}
    /// Enables or disables the View Report command.
    virtual void SetViewReportEnabled(bool bEnable) { (void)bEnable; }
    /// Runs the coordinate conversion dialog, which proposes a system for a point near
    /// (dLatitude, dLongitude). On OK transforms the points in place (x longitude, y latitude in;
    /// the chosen system's X, Y out; heights are not used), clears abConverted[i] of a point it
    /// cannot transform, and returns true; on Cancel returns false and changes nothing.
    virtual bool ConvertGeographicPoints(double dLatitude, double dLongitude, std::vector<double>& adX,
                                         std::vector<double>& adY, std::vector<char>& abConverted)
    {
        (void)dLatitude, (void)dLongitude, (void)adX, (void)adY, (void)abConverted;
        return false;
    }
};
