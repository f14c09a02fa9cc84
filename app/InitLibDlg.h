#pragma once

// The notice shown while the sensor-model library starts.

#include <QDialog>

/// Borderless, topmost, centred pop-up without caption: a frame with the centred text
/// "Initializing libraries. Please wait...". Created modeless and deleted by its user.
class CInitLibDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CInitLibDlg(QWidget* pParent = nullptr);
};
