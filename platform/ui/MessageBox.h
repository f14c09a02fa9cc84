#pragma once

#include "ui/ServiceSlot.h"

#include <QString>

#include <deque>
#include <vector>

class QMessageBox;
class QWidget;

/// Button sets of a message box; the first button of each set is the default one.
enum class EMsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

/// Icon of a message box. Warning and Exclamation are the same icon, as are Error and Stop.
enum class EMsgIcon
{
    None,
    Information,
    Warning,
    Exclamation = Warning,
    Question,
    Error,
    Stop = Error
};

/// The button the operator pressed.
enum class EMsgResult { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

/// What a message box showed.
struct SMessageBoxRequest
{
    QString sText;
    QString sCaption;   ///< the caption shown: the application's display name unless the caller gave one
    EMsgButtons eButtons = EMsgButtons::Ok;
    EMsgIcon eIcon = EMsgIcon::None;
};

/// The message boxes of the system. Every box goes through the installed service, so that
/// tests answer them from a script and never block on a window.
class IMessageBoxService
{
public:
    virtual ~IMessageBoxService() = default;
    /// Shows the box and returns the pressed button, one of `request.eButtons`.
    virtual EMsgResult Show(QWidget* pOwner, const SMessageBoxRequest& request) = 0;
};

/// The default service: a modal QMessageBox over the owner (the active window when none is
/// given). Where no operator can answer (UiIsHeadless: a console process, the tests' offscreen
/// platform) the text goes to the standard error and the box answers as UiMsgRejectAnswer says.
class CQtMessageBoxService : public IMessageBoxService
{
public:
    EMsgResult Show(QWidget* pOwner, const SMessageBoxRequest& request) override;
};

/// Test hook: records every box and answers from a queue, never showing a window.
/// With an empty queue a box is answered as Escape would answer it (UiMsgRejectAnswer:
/// Ok for an OK box, No for Yes/No, Cancel for boxes with Cancel, Abort for Abort/Retry/Ignore),
/// so that a box nobody expected never confirms a destructive action.
class CScriptedMessageBoxService : public IMessageBoxService
{
public:
    void QueueAnswer(EMsgResult eAnswer) { m_answers.push_back(eAnswer); }
    /// The boxes shown so far, oldest first.
    const std::vector<SMessageBoxRequest>& Shown() const { return m_shown; }
    size_t PendingAnswers() const { return m_answers.size(); }
    void Clear() { m_shown.clear(); m_answers.clear(); }

    /// Returns the next queued answer as it stands (a test that queues Yes for an OK box gets Yes).
    EMsgResult Show(QWidget* pOwner, const SMessageBoxRequest& request) override;

private:
    std::vector<SMessageBoxRequest> m_shown;
    std::deque<EMsgResult> m_answers;
};

/// The service in use; CQtMessageBoxService unless one was installed.
IMessageBoxService& UiMessageBoxService();

/// Installs `pService` (owned by the caller, kept alive while installed); nullptr restores the
/// default. Returns the service installed before (nullptr for the default).
IMessageBoxService* UiSetMessageBoxService(IMessageBoxService* pService);

/// Installs a service for the lifetime of the guard, then restores the previous one.
using CMessageBoxServiceGuard = TServiceGuard<IMessageBoxService, &UiSetMessageBoxService>;

/// Shows a box through the installed service. An empty caption stands for the application's
/// display name, as the platform's application message box had it.
EMsgResult UiMessageBox(QWidget* pOwner, const QString& sText, EMsgButtons eButtons = EMsgButtons::Ok,
                        EMsgIcon eIcon = EMsgIcon::None, const QString& sCaption = QString());

/// The same over the active window.
EMsgResult UiMessageBox(const QString& sText, EMsgButtons eButtons = EMsgButtons::Ok,
                        EMsgIcon eIcon = EMsgIcon::None);

/// The answer of a box closed without a choice (Escape or the close box).
EMsgResult UiMsgRejectAnswer(EMsgButtons eButtons);

/// Builds the QMessageBox the default service shows (not yet shown; owned by the caller).
/// Separate from showing it so that the buttons, icon and default button can be checked.
QMessageBox* UiCreateQtMessageBox(QWidget* pOwner, const SMessageBoxRequest& request);

/// Maps the button a QMessageBox returned from exec() to the result; anything that is not a
/// button of `eButtons` gives UiMsgRejectAnswer.
EMsgResult UiMsgResultFromQt(int nStandardButton, EMsgButtons eButtons);
