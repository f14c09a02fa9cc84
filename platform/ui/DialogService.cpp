/*
 * Answers file, folder and colour requests either with modal Qt dialogs or from a queue of
 * scripted answers. The free functions such as UiOpenFile forward to whichever service
 * UiDialogService returns at the time of the call. In the Qt service the path requests share
 * RunFileDialog and differ in accept mode, file mode and suffix; in the scripted one the requests
 * go through Next. Both use FirstOf to reduce a list to a single path, so an empty list stands for
 * cancel.
 */
#include "ui/DialogService.h"

#include "ui/AppInit.h"

#include <QColorDialog>
#include <QFileDialog>

#include <cstdio>

namespace
{
// Runs one modal file dialog and returns the accepted paths. An empty list means cancelled or
// headless, and the caller cannot tell the two apart.
QStringList RunFileDialog(QWidget* pOwner, const QString& sTitle, const QString& sStartPath,
                          const QString& sFilter, QFileDialog::AcceptMode eAccept,
                          QFileDialog::FileMode eMode, const QString& sDefaultSuffix = QString())
{
    // Checked before the dialog is built, since exec() would wait for an operator who is not
    // there; the title on stderr shows which request was refused.
    if (UiIsHeadless())
    {
        std::fprintf(stderr, "file dialog without a screen: %s\n", sTitle.toLocal8Bit().constData());
        return {};
    }
    QFileDialog dialog(pOwner, sTitle, sStartPath, sFilter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(eAccept);
    dialog.setFileMode(eMode);
    if (eMode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    // SaveFile is the one caller that passes a suffix; the others leave the default argument
    // empty.
    if (!sDefaultSuffix.isEmpty())
        dialog.setDefaultSuffix(sDefaultSuffix);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

// front() must not be called on an empty list, so the cancelled case becomes an empty string
// first.
QString FirstOf(const QStringList& paths)
{
    return paths.isEmpty() ? QString() : paths.front();
}
} // namespace

QString CQtDialogService::OpenFile(QWidget* pOwner, const QString& sTitle, const QString& sStartPath,
                                   const QString& sFilter)
{
    return FirstOf(RunFileDialog(pOwner, sTitle, sStartPath, sFilter, QFileDialog::AcceptOpen,
                                 QFileDialog::ExistingFile));
}

QStringList CQtDialogService::OpenFiles(QWidget* pOwner, const QString& sTitle, const QString& sStartPath,
                                        const QString& sFilter)
{
    return RunFileDialog(pOwner, sTitle, sStartPath, sFilter, QFileDialog::AcceptOpen,
                         QFileDialog::ExistingFiles);
}

QString CQtDialogService::SaveFile(QWidget* pOwner, const QString& sTitle, const QString& sStartPath,
                                   const QString& sFilter, const QString& sDefaultSuffix)
{
    return FirstOf(RunFileDialog(pOwner, sTitle, sStartPath, sFilter, QFileDialog::AcceptSave,
                                 QFileDialog::AnyFile, sDefaultSuffix));
}

QString CQtDialogService::PickFolder(QWidget* pOwner, const QString& sTitle, const QString& sStartFolder)
{
    return FirstOf(RunFileDialog(pOwner, sTitle, sStartFolder, QString(), QFileDialog::AcceptOpen,
                                 QFileDialog::Directory));
}

bool CQtDialogService::PickColour(QWidget* pOwner, const QString& sTitle, QColor& colour)
{
    if (UiIsHeadless())
        return false;
    // A cancelled colour dialog returns an invalid QColor, so colour is written only after the
    // check and keeps its old value on cancel.
    const QColor chosen = QColorDialog::getColor(colour, pOwner, sTitle, QColorDialog::DontUseNativeDialog);
    if (!chosen.isValid())
        return false;
    colour = chosen;
    return true;
}

// Records the request, then takes the oldest answer. A default SAnswer has no paths and an invalid
// colour, which the callers pass on as cancelled. Answers are not matched to the kind of request:
// a queued colour that meets OpenFile is used up and gives an empty path, so the queue must follow
// the order of the calls.
CScriptedDialogService::SAnswer CScriptedDialogService::Next(SRequest request)
{
    // Stored before the queue is looked at, so requests without a queued answer show up in
    // Requests() too.
    m_requests.push_back(std::move(request));
    if (m_answers.empty())
        return {};
    SAnswer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

QString CScriptedDialogService::OpenFile(QWidget*, const QString& sTitle, const QString& sStartPath,
                                         const QString& sFilter)
{
    return FirstOf(Next({ EKind::OpenFile, sTitle, sStartPath, sFilter, QString() }).paths);
}

QStringList CScriptedDialogService::OpenFiles(QWidget*, const QString& sTitle, const QString& sStartPath,
                                              const QString& sFilter)
{
    return Next({ EKind::OpenFiles, sTitle, sStartPath, sFilter, QString() }).paths;
}

QString CScriptedDialogService::SaveFile(QWidget*, const QString& sTitle, const QString& sStartPath,
                                         const QString& sFilter, const QString& sDefaultSuffix)
{
    return FirstOf(Next({ EKind::SaveFile, sTitle, sStartPath, sFilter, sDefaultSuffix }).paths);
}

QString CScriptedDialogService::PickFolder(QWidget*, const QString& sTitle, const QString& sStartFolder)
{
    return FirstOf(Next({ EKind::PickFolder, sTitle, sStartFolder, QString(), QString() }).paths);
}

bool CScriptedDialogService::PickColour(QWidget*, const QString& sTitle, QColor& colour)
{
    const SAnswer answer = Next({ EKind::PickColour, sTitle, colour.name(), QString(), QString() });
    if (!answer.colour.isValid())
        return false;
    colour = answer.colour;
    return true;
}

using CDialogSlot = TServiceSlot<IDialogService, CQtDialogService>;

IDialogService& UiDialogService()
{
    return CDialogSlot::Get();
}

IDialogService* UiSetDialogService(IDialogService* pService)
{
    return CDialogSlot::Set(pService);
}

QString UiOpenFile(QWidget* pOwner, const QString& sTitle, const QString& sStartPath, const QString& sFilter)
{
    return UiDialogService().OpenFile(pOwner, sTitle, sStartPath, sFilter);
}

QStringList UiOpenFiles(QWidget* pOwner, const QString& sTitle, const QString& sStartPath, const QString& sFilter)
{
    return UiDialogService().OpenFiles(pOwner, sTitle, sStartPath, sFilter);
}

QString UiSaveFile(QWidget* pOwner, const QString& sTitle, const QString& sStartPath, const QString& sFilter,
                   const QString& sDefaultSuffix)
{
    return UiDialogService().SaveFile(pOwner, sTitle, sStartPath, sFilter, sDefaultSuffix);
}

QString UiPickFolder(QWidget* pOwner, const QString& sTitle, const QString& sStartFolder)
{
    return UiDialogService().PickFolder(pOwner, sTitle, sStartFolder);
}

bool UiPickColour(QWidget* pOwner, const QString& sTitle, QColor& colour)
{
    return UiDialogService().PickColour(pOwner, sTitle, colour);
}
