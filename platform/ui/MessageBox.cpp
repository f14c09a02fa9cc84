/*
 * Shows message boxes through an exchangeable service and turns the pressed button into an
 * EMsgResult. UiMessageBox fills in the caption and hands a request to the service in the slot:
 * the Qt one runs a modal QMessageBox, the scripted one records the request and answers from its
 * queue. ButtonsOf is the table behind both building a box and reading its result, and
 * UiMsgRejectAnswer supplies the answer where no choice was made.
 */
#include "ui/MessageBox.h"

#include "ui/AppInit.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>
#include <memory>

namespace
{
struct SButtonMap
{
    QMessageBox::StandardButton eQt;
    EMsgResult eResult;
};

// The order counts: UiCreateQtMessageBox makes the first entry the default button. A new set needs
// a case here and in UiMsgRejectAnswer, whose answer must be one of the set's results, or no
// button is assigned to Escape.
std::vector<SButtonMap> ButtonsOf(EMsgButtons eButtons)
{
    switch (eButtons)
    {
    case EMsgButtons::Ok:
        return { { QMessageBox::Ok, EMsgResult::Ok } };
    case EMsgButtons::OkCancel:
        return { { QMessageBox::Ok, EMsgResult::Ok }, { QMessageBox::Cancel, EMsgResult::Cancel } };
    case EMsgButtons::YesNo:
        return { { QMessageBox::Yes, EMsgResult::Yes }, { QMessageBox::No, EMsgResult::No } };
    case EMsgButtons::YesNoCancel:
        return { { QMessageBox::Yes, EMsgResult::Yes }, { QMessageBox::No, EMsgResult::No },
                 { QMessageBox::Cancel, EMsgResult::Cancel } };
    case EMsgButtons::RetryCancel:
        return { { QMessageBox::Retry, EMsgResult::Retry }, { QMessageBox::Cancel, EMsgResult::Cancel } };
    case EMsgButtons::AbortRetryIgnore:
        return { { QMessageBox::Abort, EMsgResult::Abort }, { QMessageBox::Retry, EMsgResult::Retry },
                 { QMessageBox::Ignore, EMsgResult::Ignore } };
    }
    // Reached only with a value outside the enumeration; it keeps the list non-empty, which
    // buttons.front() relies on.
    return { { QMessageBox::Ok, EMsgResult::Ok } };
}

// Exclamation and Stop share the values of Warning and Error, so cases of their own would be
// duplicates and not compile.
QMessageBox::Icon QtIcon(EMsgIcon eIcon)
{
    switch (eIcon)
    {
    case EMsgIcon::None: return QMessageBox::NoIcon;
    case EMsgIcon::Information: return QMessageBox::Information;
    case EMsgIcon::Warning: return QMessageBox::Warning;
    case EMsgIcon::Question: return QMessageBox::Question;
    case EMsgIcon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// A caption from UiMessageBox passes through here twice, the second time unchanged because it is
// already filled in. Requests sent straight to the Qt service get their default here.
QString CaptionOf(const QString& sCaption)
{
    return sCaption.isEmpty() ? QGuiApplication::applicationDisplayName() : sCaption;
}
} // namespace

EMsgResult UiMsgRejectAnswer(EMsgButtons eButtons)
{
    switch (eButtons)
    {
    case EMsgButtons::Ok: return EMsgResult::Ok;
    case EMsgButtons::YesNo: return EMsgResult::No;
    case EMsgButtons::OkCancel:
    case EMsgButtons::YesNoCancel:
    case EMsgButtons::RetryCancel: return EMsgResult::Cancel;
    case EMsgButtons::AbortRetryIgnore: return EMsgResult::Abort;
    }
    return EMsgResult::Cancel;
}

// Looks the button up in the set that built the box. With YesNo, QMessageBox::Cancel is not in the
// table and gives No.
EMsgResult UiMsgResultFromQt(int nStandardButton, EMsgButtons eButtons)
{
    for (const SButtonMap& b : ButtonsOf(eButtons))
        if (b.eQt == nStandardButton)
            return b.eResult;
    return UiMsgRejectAnswer(eButtons);
}

QMessageBox* UiCreateQtMessageBox(QWidget* pOwner, const SMessageBoxRequest& request)
{
    auto* pBox = new QMessageBox(pOwner);
    pBox->setWindowTitle(CaptionOf(request.sCaption));
    pBox->setText(request.sText);
    pBox->setTextFormat(Qt::PlainText);   // texts with '<' are shown as they stand
    pBox->setIcon(QtIcon(request.eIcon));
    const std::vector<SButtonMap> buttons = ButtonsOf(request.eButtons);
    QMessageBox::StandardButtons set;
    for (const SButtonMap& b : buttons)
        set |= b.eQt;
    pBox->setStandardButtons(set);
    pBox->setDefaultButton(buttons.front().eQt);
    // Escape and the close box give the answer a box without a choice gives.
    for (const SButtonMap& b : buttons)
        if (b.eResult == UiMsgRejectAnswer(request.eButtons))
            pBox->setEscapeButton(b.eQt);
    return pBox;
}

EMsgResult CQtMessageBoxService::Show(QWidget* pOwner, const SMessageBoxRequest& request)
{
    // Checked before a box is built, since exec() would wait for a press that nobody can make.
    if (UiIsHeadless())
    {
        std::fprintf(stderr, "message box without a screen: %s\n", request.sText.toLocal8Bit().constData());
        return UiMsgRejectAnswer(request.eButtons);
    }
    if (!pOwner)
        pOwner = QApplication::activeWindow();
    // The owner may be destroyed by a handler that runs while the box is open.
    QPointer<QMessageBox> pBox(UiCreateQtMessageBox(pOwner, request));
    // exec() runs its own event loop, so a handler may delete the owner and with it the box, its
    // child. The pointer is therefore read again only after exec() returns.
    const int nButton = pBox->exec();
    // Deletes the box on return; otherwise a long-lived owner would collect one child per message.
    // It holds null when the box went with its owner.
    std::unique_ptr<QMessageBox> pOwned(pBox.data());
    return UiMsgResultFromQt(nButton, request.eButtons);
}

EMsgResult CScriptedMessageBoxService::Show(QWidget*, const SMessageBoxRequest& request)
{
    // Recorded before the queue is looked at, so boxes answered by default are listed too.
    m_shown.push_back(request);
    if (m_answers.empty())
        return UiMsgRejectAnswer(request.eButtons);
    const EMsgResult eAnswer = m_answers.front();
    m_answers.pop_front();
    return eAnswer;
}

using CMessageBoxSlot = TServiceSlot<IMessageBoxService, CQtMessageBoxService>;

IMessageBoxService& UiMessageBoxService()
{
    return CMessageBoxSlot::Get();
}

IMessageBoxService* UiSetMessageBoxService(IMessageBoxService* pService)
{
    return CMessageBoxSlot::Set(pService);
}

EMsgResult UiMessageBox(QWidget* pOwner, const QString& sText, EMsgButtons eButtons, EMsgIcon eIcon,
                        const QString& sCaption)
{
    // The caption is resolved before the service is called, so a scripted service records the text
    // an operator would have seen.
    return UiMessageBoxService().Show(pOwner, { sText, CaptionOf(sCaption), eButtons, eIcon });
}

EMsgResult UiMessageBox(const QString& sText, EMsgButtons eButtons, EMsgIcon eIcon)
{
    return UiMessageBox(nullptr, sText, eButtons, eIcon);
}
