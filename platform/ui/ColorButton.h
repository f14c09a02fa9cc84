#pragma once

#include "ui/ColorRef.h"

#include <QPushButton>

/// A button that shows a colour and, when clicked, lets the operator choose another one
/// through the colour dialog of the dialog service (ui/DialogService.h).
class CColorButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CColorButton(QWidget* pParent = nullptr);

    /// The colour as a COLORREF (0x00BBGGRR); black until set.
    void SetColor(UiColorRef cr);
    UiColorRef GetColor() const { return m_cr; }
    /// Title of the colour dialog.
    void SetDialogTitle(const QString& sTitle) { m_sTitle = sTitle; }

    /// Opens the colour dialog as a click does; true when a colour was chosen.
    bool ChooseColor();

signals:
    /// The operator chose a different colour.
    void colorChanged(UiColorRef cr);

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void UpdateSwatch();

    UiColorRef m_cr = 0;
    QString m_sTitle;
};
