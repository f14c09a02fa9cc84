#pragma once

#include "ui/ServiceSlot.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

class QWidget;

/// The file, folder and colour dialogs of the system. Every caller goes through the installed
/// service, so that tests can replace the modal Qt dialogs with scripted answers.
/// Filters are Qt filters ("Images (*.tif *.tiff);;All files (*)"); UiFilterFromWindows in
/// ui/FileFilter.h converts the "Desc (*.a;*.b)|*.a;*.b||" form.
/// Every call returns an empty result (or false) when the operator cancels.
class IDialogService
{
public:
    virtual ~IDialogService() = default;
    /// One existing file; empty when cancelled.
    virtual QString OpenFile(QWidget* pOwner, const QString& sTitle, const QString& sStartPath,
                             const QString& sFilter) = 0;
    /// Several existing files; empty when cancelled.
    virtual QStringList OpenFiles(QWidget* pOwner, const QString& sTitle, const QString& sStartPath,
                                  const QString& sFilter) = 0;
    /// A file to write; the dialog asks before an existing file is replaced. A typed name
    /// without extension gets `sDefaultSuffix` (no dot, e.g. "TIL"; empty for none).
    /// Empty when cancelled.
    virtual QString SaveFile(QWidget* pOwner, const QString& sTitle, const QString& sStartPath,
                             const QString& sFilter, const QString& sDefaultSuffix) = 0;
    /// An existing folder; empty when cancelled.
    virtual QString PickFolder(QWidget* pOwner, const QString& sTitle, const QString& sStartFolder) = 0;
    /// A colour, starting from `colour`; on OK `colour` holds the choice and the call returns true,
    /// on cancel `colour` is unchanged and the call returns false.
    virtual bool PickColour(QWidget* pOwner, const QString& sTitle, QColor& colour) = 0;
};

/// The default service: modal Qt dialogs (QFileDialog, QColorDialog) over the owner; where no
/// operator can answer (UiIsHeadless) every request is answered as cancelled at once. The
/// file dialogs are Qt's own, not the desktop's, because those match patterns regardless of
/// case ("*.TIL" finds "scene.til") and native ones need not.
class CQtDialogService : public IDialogService
{
public:
    QString OpenFile(QWidget* pOwner, const QString& sTitle, const QString& sStartPath,
                     const QString& sFilter) override;
    QStringList OpenFiles(QWidget* pOwner, const QString& sTitle, const QString& sStartPath,
                          const QString& sFilter) override;
    QString SaveFile(QWidget* pOwner, const QString& sTitle, const QString& sStartPath,
                     const QString& sFilter, const QString& sDefaultSuffix) override;
    QString PickFolder(QWidget* pOwner, const QString& sTitle, const QString& sStartFolder) override;
    bool PickColour(QWidget* pOwner, const QString& sTitle, QColor& colour) override;
};

/// Test hook: records every request and answers from a queue, never showing a window.
/// With an empty queue every request is answered as cancelled (empty path, no files, false),
/// so a test that forgot an answer fails on its result instead of blocking.
class CScriptedDialogService : public IDialogService
{
public:
    enum class EKind { OpenFile, OpenFiles, SaveFile, PickFolder, PickColour };

    struct SRequest
    {
        EKind eKind;
        QString sTitle;
        QString sStartPath;   ///< start path or folder; the colour's name (#rrggbb) for PickColour
        QString sFilter;      ///< empty for PickFolder and PickColour
        QString sDefaultSuffix; ///< SaveFile only
    };

    /// Answer of the next request: paths for the file and folder requests (the first one for a
    /// single path), `colour` for PickColour. An empty answer means "cancelled".
    struct SAnswer
    {
        QStringList paths;
        QColor colour;
    };

    void QueuePath(const QString& sPath) { m_answers.push_back({ QStringList{ sPath }, QColor() }); }
    void QueuePaths(const QStringList& paths) { m_answers.push_back({ paths, QColor() }); }
    void QueueColour(const QColor& colour) { m_answers.push_back({ QStringList(), colour }); }
    void QueueCancel() { m_answers.push_back({}); }

    const std::vector<SRequest>& Requests() const { return m_requests; }
    size_t PendingAnswers() const { return m_answers.size(); }

    QString OpenFile(QWidget* pOwner, const QString& sTitle, const QString& sStartPath,
                     const QString& sFilter) override;
    QStringList OpenFiles(QWidget* pOwner, const QString& sTitle, const QString& sStartPath,
                          const QString& sFilter) override;
    QString SaveFile(QWidget* pOwner, const QString& sTitle, const QString& sStartPath,
                     const QString& sFilter, const QString& sDefaultSuffix) override;
    QString PickFolder(QWidget* pOwner, const QString& sTitle, const QString& sStartFolder) override;
    bool PickColour(QWidget* pOwner, const QString& sTitle, QColor& colour) override;

private:
    SAnswer Next(SRequest request);

    std::vector<SRequest> m_requests;
    std::deque<SAnswer> m_answers;
};

/// The service in use; the Qt dialogs unless one was installed.
IDialogService& UiDialogService();

/// Installs `pService` (owned by the caller, which must keep it alive while installed);
/// nullptr restores the Qt dialogs. Returns the service that was installed before (nullptr for
/// the default), so a caller can put it back.
IDialogService* UiSetDialogService(IDialogService* pService);

/// Installs a service for the lifetime of the guard, then restores the previous one.
using CDialogServiceGuard = TServiceGuard<IDialogService, &UiSetDialogService>;

/// Shortcuts through the installed service.
QString UiOpenFile(QWidget* pOwner, const QString& sTitle, const QString& sStartPath, const QString& sFilter);
QStringList UiOpenFiles(QWidget* pOwner, const QString& sTitle, const QString& sStartPath, const QString& sFilter);
QString UiSaveFile(QWidget* pOwner, const QString& sTitle, const QString& sStartPath, const QString& sFilter,
                   const QString& sDefaultSuffix = QString());
/// The chosen folder, empty when cancelled.
QString UiPickFolder(QWidget* pOwner, const QString& sTitle, const QString& sStartFolder);
bool UiPickColour(QWidget* pOwner, const QString& sTitle, QColor& colour);
