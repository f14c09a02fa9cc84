#include "ui/DialogService.h"

#include <QColorDialog>
#include <QFileDialog>

namespace
{
IDialogService* g_pInstalled = nullptr;
}

QString CQtDialogService::OpenFile(QWidget* pOwner, const QString& sTitle, const QString& sStartPath,
                                   const QString& sFilter)
{
    return QFileDialog::getOpenFileName(pOwner, sTitle, sStartPath, sFilter);
}

QStringList CQtDialogService::OpenFiles(QWidget* pOwner, const QString& sTitle, const QString& sStartPath,
                                        const QString& sFilter)
{
    return QFileDialog::getOpenFileNames(pOwner, sTitle, sStartPath, sFilter);
}

QString CQtDialogService::SaveFile(QWidget* pOwner, const QString& sTitle, const QString& sStartPath,
                                   const QString& sFilter)
{
    return QFileDialog::getSaveFileName(pOwner, sTitle, sStartPath, sFilter);
}

QString CQtDialogService::PickFolder(QWidget* pOwner, const QString& sTitle, const QString& sStartFolder)
{
    return QFileDialog::getExistingDirectory(pOwner, sTitle, sStartFolder, QFileDialog::ShowDirsOnly);
}

bool CQtDialogService::PickColour(QWidget* pOwner, const QString& sTitle, QColor& colour)
{
    const QColor chosen = QColorDialog::getColor(colour, pOwner, sTitle);
    if (!chosen.isValid())
        return false;
    colour = chosen;
    return true;
}

CScriptedDialogService::SAnswer CScriptedDialogService::Next(EKind eKind, const QString& sTitle,
                                                             const QString& sStartPath, const QString& sFilter)
{
    m_requests.push_back({ eKind, sTitle, sStartPath, sFilter });
    if (m_answers.empty())
        return {};
    SAnswer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

QString CScriptedDialogService::OpenFile(QWidget*, const QString& sTitle, const QString& sStartPath,
                                         const QString& sFilter)
{
    const SAnswer answer = Next(EKind::OpenFile, sTitle, sStartPath, sFilter);
    return answer.paths.isEmpty() ? QString() : answer.paths.front();
}

QStringList CScriptedDialogService::OpenFiles(QWidget*, const QString& sTitle, const QString& sStartPath,
                                              const QString& sFilter)
{
    return Next(EKind::OpenFiles, sTitle, sStartPath, sFilter).paths;
}

QString CScriptedDialogService::SaveFile(QWidget*, const QString& sTitle, const QString& sStartPath,
                                         const QString& sFilter)
{
    const SAnswer answer = Next(EKind::SaveFile, sTitle, sStartPath, sFilter);
    return answer.paths.isEmpty() ? QString() : answer.paths.front();
}

QString CScriptedDialogService::PickFolder(QWidget*, const QString& sTitle, const QString& sStartFolder)
{
    const SAnswer answer = Next(EKind::PickFolder, sTitle, sStartFolder, QString());
    return answer.paths.isEmpty() ? QString() : answer.paths.front();
}

bool CScriptedDialogService::PickColour(QWidget*, const QString& sTitle, QColor& colour)
{
    const SAnswer answer = Next(EKind::PickColour, sTitle, colour.name(), QString());
    if (!answer.colour.isValid())
        return false;
    colour = answer.colour;
    return true;
}

IDialogService& UiDialogService()
{
    static CQtDialogService s_default;
    return g_pInstalled ? *g_pInstalled : s_default;
}

IDialogService* UiSetDialogService(IDialogService* pService)
{
    IDialogService* pPrevious = g_pInstalled;
    g_pInstalled = pService;
    return pPrevious;
}

QString UiOpenFile(QWidget* pOwner, const QString& sTitle, const QString& sStartPath, const QString& sFilter)
{
    return UiDialogService().OpenFile(pOwner, sTitle, sStartPath, sFilter);
}

QStringList UiOpenFiles(QWidget* pOwner, const QString& sTitle, const QString& sStartPath, const QString& sFilter)
{
    return UiDialogService().OpenFiles(pOwner, sTitle, sStartPath, sFilter);
}

QString UiSaveFile(QWidget* pOwner, const QString& sTitle, const QString& sStartPath, const QString& sFilter)
{
    return UiDialogService().SaveFile(pOwner, sTitle, sStartPath, sFilter);
}

QString UiPickFolder(QWidget* pOwner, const QString& sTitle, const QString& sStartFolder)
{
    return UiDialogService().PickFolder(pOwner, sTitle, sStartFolder);
}

bool UiPickColour(QWidget* pOwner, const QString& sTitle, QColor& colour)
{
    return UiDialogService().PickColour(pOwner, sTitle, colour);
}
