#pragma once

// The About box: program name, version, the maker's contact lines and links, and the notice of
// the Visualization Toolkit the program carries.

#include <QDialog>

class CHyperLink;
class QLabel;
class QPlainTextEdit;

/// Modal About box; OK closes it.
class CAboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* pParent = nullptr);

    /// "Ver. <version>" with every comma of the version replaced by a point ("1, 2, 0, 5" gives
    /// "Ver. 1. 2. 0. 5").
    static QString VersionLabelText(const QString& sVersion);
    /// The notice of the read-only text field.
    static QString VtkNotice();

    CHyperLink* m_linkMail = nullptr;  ///< "mailto:" the maker's support address
    CHyperLink* m_linkWeb = nullptr;   ///< the maker's web site
    QLabel* m_staticVersion = nullptr;
    QPlainTextEdit* m_editNotice = nullptr;
};
