#pragma once

#include <QLabel>
#include <QUrl>

/// A label that opens its target when clicked: a web address, a "mailto:" address or a file
/// (through UiOpenUrl). Shown underlined with a pointing hand; visited links change colour.
class CHyperLink : public QLabel
{
    Q_OBJECT

public:
    explicit CHyperLink(QWidget* pParent = nullptr);
    CHyperLink(const QString& sText, const QString& sTarget, QWidget* pParent = nullptr);

    /// The target as typed: "https://...", "mailto:...", "www.example.com" or a path.
    void SetURL(const QString& sTarget);
    QString GetURL() const { return m_sTarget; }
    /// The address that a click opens (a typed address without scheme is completed).
    QUrl GetResolvedUrl() const;
    void SetVisited(bool bVisited);
    bool IsVisited() const { return m_bVisited; }

    /// Opens the target as a click does; false when it could not be opened.
    bool Open();

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void UpdateLook();

    QString m_sTarget;
    bool m_bVisited = false;
};
