#pragma once

// The up-down control: a pair of arrow buttons that report steps, as the platform's up-down
// control reports its position change before applying it.

#include <QWidget>

class QToolButton;

/// A vertical pair of arrows. Each click emits DeltaPos with the step: -1 for the upper arrow and
/// +1 for the lower one (the control's default range runs from 100 down to 0, so its upper arrow
/// steps down). It keeps no position of its own.
class CSpinButtonCtrl : public QWidget
{
    Q_OBJECT
public:
    explicit CSpinButtonCtrl(QWidget* pParent = nullptr);

    QToolButton* UpButton() const { return m_pUp; }
    QToolButton* DownButton() const { return m_pDown; }

signals:
    void DeltaPos(int nDelta);

private:
    QToolButton* m_pUp;
    QToolButton* m_pDown;
};
