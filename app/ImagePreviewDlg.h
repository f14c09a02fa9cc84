#pragma once

// The image preview: a small borderless window that shows one picture file fitted to the window
// and zooms into a part of it chosen with two clicks.

#include <opencv2/core.hpp>

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

/// The preview surface. Coordinates: the canvas is the window less 5 pixels in width and
/// height; clicks are taken in canvas pixels. A picture is shown fitted and centred on the
/// canvas; a left click starts a selection, a second one zooms into it (selections nest), a
/// right click drops a pending selection or else returns to the whole picture.
class CPreviewWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CPreviewWnd(QWidget* pParent = nullptr);

    /// Reads the file in colour (8-bit, 3 channels) and shows it; an empty path or a file that
    /// cannot be read leaves the preview empty. m_strPath changes only on success. 1 or 0.
    int LoadImage(const QString& sPath);
    /// Shows a copy of the picture (8-bit, 3 channels); null or empty: the preview is emptied.
    int SetImage(const cv::Mat* pImage);
    /// Fits the picture (null: the loaded one) into the canvas. 0 when there is none.
    int FitToWindow(const cv::Mat* pImage = nullptr);
    void EnableZoom(bool bEnable) { m_bZoomEnabled = bEnable; }

    QString Path() const { return m_strPath; }
    const cv::Mat& Picture() const { return m_pPicture; }
    const cv::Mat& Working() const { return m_pWorking; }
    const cv::Mat& Display() const { return m_pDisplay; }
    /// Last selection in working-image pixels, inclusive corners.
    QRect Selection() const { return m_rcSelection; }
    QPoint Offset() const { return m_ptOffset; }
    QSize Fitted() const { return m_szFitted; }
    double Scale() const { return m_dScale; }
    int Zoom() const { return m_nZoom; }
    int LabelFade() const { return m_nLabelFade; }
    bool HasPendingSelection() const { return m_pStart.has_value(); }
    QPoint ZoomOffset() const { return m_ptZoomOffset; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void ZoomToSelection();
    void ResetZoom();
    void OnLabelTimer();
    QSize CanvasSize() const;

    QString m_strPath;
    cv::Mat m_pDisplay;  ///< canvas drawn on screen: background with the fitted picture
    cv::Mat m_pPicture;  ///< the loaded picture
    cv::Mat m_pWorking;  ///< the part zoomed into
    QRect m_rcSelection;
    QRect m_rcCanvas;    ///< (0, 0) to (canvas width + 1, canvas height + 1)
    QPoint m_ptOffset;
    QSize m_szFitted;
    double m_dScale = 1.0;
    bool m_bZoomEnabled = true;
    std::optional<QPoint> m_pStart; ///< first click of a selection, less m_ptOffset
    std::optional<QPoint> m_pEnd;
    QPoint m_ptMouse;
    QPoint m_ptMousePrev;
    QPoint m_ptZoomOffset;
    int m_nLabelFade = 0;
    int m_nZoom = 1;
    bool m_bDrawing = false;
    QTimer m_labelTimer;
    cv::Vec3b m_crBackground{0, 0, 0};
};

/// The preview window: a frameless tool window. Create it without a parent (its owner deletes
/// it): a window with the main window as parent would be blocked by every dialog modal to the
/// main window. The main window creates it hidden.
class CImagePreviewDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CImagePreviewDlg(QWidget* pParent = nullptr);

    /// Shows the file; an empty path clears the preview.
    void ShowImage(const QString& sPath);
    /// The main window's preview hook: a path is shown and the window raised beside the modal
    /// dialog that asked for it (PlaceBeside); an empty path clears and hides it.
    void ShowPicture(const QString& sPath);
    /// Moves the window next to pWindow on its screen: to its right, else to its left, else
    /// below it, kept on the screen. Nothing without a window.
    void PlaceBeside(const QWidget* pWindow);
    CPreviewWnd* PreviewWnd() const { return m_pPreview; }

private:
    CPreviewWnd* m_pPreview;
};
