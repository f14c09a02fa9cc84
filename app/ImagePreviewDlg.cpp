/*
 * Reads a picture, fits it into a canvas slightly smaller than the window and lets two clicks cut
 * out a part to enlarge. Three matrices carry the data: the loaded picture, the working part cut
 * from it and the canvas that is painted. Loading, zooming and resizing all go through
 * FitToWindow, which also sets the scale and offset that turn clicks into picture pixels. The
 * dialog at the end wraps this surface in a window and places it on the screen.
 */
#include "app/ImagePreviewDlg.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kLabelTimerMs = 20;
}

// The black placeholder keeps m_pPicture non-empty until the first SetImage, while m_pWorking and
// m_pDisplay start empty. This is why the mouse and resize handlers test m_pWorking separately.
CPreviewWnd::CPreviewWnd(QWidget* pParent)
    : QWidget(pParent), m_pPicture(100, 100, CV_8UC3, cv::Scalar::all(0))
{
    setMouseTracking(true);
    // Qt does not erase the background of such a widget, so paintEvent has to fill the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_labelTimer.setInterval(kLabelTimerMs);
    connect(&m_labelTimer, &QTimer::timeout, this, &CPreviewWnd::OnLabelTimer);
}

QSize CPreviewWnd::CanvasSize() const
{
    // At least 1 x 1, because FitToWindow divides by these sides and a widget can be smaller than
    // 5 pixels.
    return {std::max(1, width() - 5), std::max(1, height() - 5)};
}

int CPreviewWnd::LoadImage(const QString& sPath)
{
    cv::Mat image;
    if (!sPath.isEmpty())
    {
        try
        {
            // imread answers an unreadable file with an empty matrix and some failures with an
            // exception; both end in SetImage(nullptr), which clears the preview.
            image = cv::imread(QFile::encodeName(sPath).toStdString(), cv::IMREAD_COLOR);
        }
        catch (const cv::Exception&)
        {
            image.release();
        }
    }
    const int nResult = SetImage(image.empty() ? nullptr : &image);
    if (nResult)
        m_strPath = sPath;
    return nResult;
}

int CPreviewWnd::SetImage(const cv::Mat* pImage)
{
    m_pDisplay.release();
    m_pPicture.release();
    m_pWorking.release();
    if (!pImage || pImage->empty())
    {
        update();
        return 0;
    }
    if (!FitToWindow(pImage))
    {
        const QSize c = CanvasSize();
        m_pDisplay = cv::Mat(c.height(), c.width(), CV_8UC3, m_crBackground);
        update();
        return 0;
    }
    m_pPicture = pImage->clone();
    // A separate copy: zooming replaces m_pWorking, while m_pPicture stays whole for ResetZoom.
    m_pWorking = m_pPicture.clone();
    m_rcSelection = QRect(QPoint(0, 0), QPoint(m_pPicture.cols - 1, m_pPicture.rows - 1));
    return 1;
}

int CPreviewWnd::FitToWindow(const cv::Mat* pImage)
{
    const cv::Mat& picture = pImage ? *pImage : m_pPicture;
    if (picture.empty())
        return 0;
    const QSize c = CanvasSize();
    cv::Mat canvas(c.height(), c.width(), picture.type(), cv::Scalar(m_crBackground));
    const double a = double(picture.cols) / picture.rows;
    cv::Size fitted;
    // The tighter side decides the scale. A 2000 x 1000 picture on a 395 x 395 canvas has a = 2,
    // so the width binds: scale 0.1975, fitted size 395 x 198, offset (0, 98).
    if (double(c.width()) / c.height() <= a)
    {
        m_dScale = double(c.width()) / picture.cols;
        fitted = cv::Size(c.width(), int(std::lround(c.width() / a)));
    }
    else
    {
        m_dScale = double(c.height()) / picture.rows;
        fitted = cv::Size(int(std::lround(c.height() * a)), c.height());
    }
    // Rounding can give 0 for a very long, thin picture, and cv::resize needs at least one pixel
    // each way.
    fitted.width = std::clamp(fitted.width, 1, c.width());
    fitted.height = std::clamp(fitted.height, 1, c.height());
    m_ptOffset = QPoint((c.width() - fitted.width) / 2, (c.height() - fitted.height) / 2);
    cv::Mat resized;
    cv::resize(picture, resized, fitted, 0, 0, cv::INTER_LINEAR);
    resized.copyTo(canvas(cv::Rect(m_ptOffset.x(), m_ptOffset.y(), fitted.width, fitted.height)));
    m_szFitted = QSize(fitted.width, fitted.height);
    // The corners are inclusive, so right() - 2 and bottom() - 2 elsewhere mean the last canvas
    // pixel: 394 for a canvas side of 395.
    m_rcCanvas = QRect(QPoint(0, 0), QPoint(c.width() + 1, c.height() + 1));
    m_pDisplay = canvas;
    update();
    return 1;
}

void CPreviewWnd::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    if (!m_pWorking.empty())
        FitToWindow(&m_pWorking);
}

void CPreviewWnd::paintEvent(QPaintEvent*)
{
    // A repaint entered while another is running is dropped, so two painters are never active on
    // the widget together.
    if (m_bDrawing)
        return;
    m_bDrawing = true;
    QPainter p(this);
    // Without a picture the background shows, never what was on screen before.
    p.fillRect(rect(), QColor(m_crBackground[2], m_crBackground[1], m_crBackground[0]));
    if (!m_pDisplay.empty() && m_pDisplay.type() == CV_8UC3)
    {
        const int nRight = width() - 1, nBottom = height() - 1;
        int x = 1, w = nRight, h = nBottom;
        if (m_pDisplay.cols <= m_pDisplay.rows)
        {
            w = int(std::lround((m_rcCanvas.bottom() - 2) * double(m_pDisplay.cols) / m_pDisplay.rows));
            x = int(std::lround((nRight - w) * 0.5));
        }
        else
        {
            h = int(std::lround(m_pDisplay.rows * double(nRight) / m_pDisplay.cols));
        }
        // QImage only borrows the pixels, so m_pDisplay must stay unchanged until drawImage is
        // done. The step is passed because it is the real length of a row in bytes.
        const QImage image(m_pDisplay.data, m_pDisplay.cols, m_pDisplay.rows, int(m_pDisplay.step),
                           QImage::Format_BGR888);
        p.drawImage(QRect(x, 1, w, h), image);
    }
    if (m_pStart)
    {
        // The rubber band is part of every repaint, so moving the mouse erases the old one.
        QPen pen(QColor(0, 255, 0), 2, Qt::DashLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(*m_pStart + m_ptOffset, m_ptMouse).normalized());
    }
    if (m_nLabelFade > 0)
    {
        // The fade value doubles as the grey level, from 250 (nearly white) down to 5; at 0 the
        // label is not drawn.
        const int c = m_nLabelFade & 0xFF;
        p.setPen(QColor(c, c, c));
        p.drawText(QRect(20, 20, 200, 20), Qt::AlignLeft | Qt::AlignTop, QString::asprintf("Zoom %dx", m_nZoom));
    }
    m_bDrawing = false;
}

void CPreviewWnd::mousePressEvent(QMouseEvent* pEvent)
{
    if (!m_bZoomEnabled || m_pPicture.empty())
        return;
    const QPoint pt = pEvent->position().toPoint();
    if (pEvent->button() == Qt::LeftButton)
    {
        if (!m_pStart)
        {
            // Stored relative to the fitted picture, so ZoomToSelection only has to divide by
            // m_dScale; paintEvent adds the offset back.
            m_pStart = pt - m_ptOffset;
            m_ptMouse = pt;
        }
        else if (!m_pWorking.empty())
        {
            m_pEnd = pt - m_ptOffset;
            ZoomToSelection();
        }
    }
    else if (pEvent->button() == Qt::RightButton)
    {
        // m_pEnd is set only while ZoomToSelection runs, so a start without an end is a selection
        // still waiting for its second click.
        if (m_pStart && !m_pEnd)
        {
            m_pStart.reset();
            update();
        }
        else
        {
            m_pStart.reset();
            m_pEnd.reset();
            ResetZoom();
        }
    }
}

void CPreviewWnd::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (!m_bZoomEnabled || m_pPicture.empty())
        return;
    const QPoint pt = pEvent->position().toPoint();
    m_ptMousePrev = m_ptMouse;
    m_ptMouse = QPoint(std::min(std::max(pt.x() - 1, 0), m_rcCanvas.right() - 2),
                       std::min(std::max(pt.y() - 1, 0), m_rcCanvas.bottom() - 2));
    if (m_pStart)
        update();
}

void CPreviewWnd::wheelEvent(QWheelEvent* pEvent)
{
    // An accepted wheel event stops here; with zoom disabled it is passed on to the parent. The
    // wheel itself changes nothing in the view.
    pEvent->setAccepted(m_bZoomEnabled);
}

void CPreviewWnd::ZoomToSelection()
{
    const QPoint a = *m_pStart, b = *m_pEnd;
    // Canvas to working-image pixels. At scale 0.1975, clicks at x = 40 and x = 120 become columns
    // 202 and 607.
    int x0 = int(std::min(a.x(), b.x()) / m_dScale), y0 = int(std::min(a.y(), b.y()) / m_dScale);
    int x1 = int(std::max(a.x(), b.x()) / m_dScale), y1 = int(std::max(a.y(), b.y()) / m_dScale);
    m_ptZoomOffset += QPoint(x0, y0);
    m_pDisplay.release();
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, m_pWorking.cols - 1);
    y1 = std::min(y1, m_pWorking.rows - 1);
    m_rcSelection = QRect(QPoint(x0, y0), QPoint(x1, y1));
    if (x0 < x1 && y0 < y1)
    {
        // Measured against the loaded picture, so nested selections add up. For a 2000-pixel
        // picture and a longest selected side of 405, 4.94 is rounded up to 5.
        m_nZoom = int(std::ceil(double(std::max(m_pPicture.cols, m_pPicture.rows)) / std::max(x1 - x0, y1 - y0)));
        m_pWorking = m_pWorking(cv::Rect(x0, y0, x1 - x0, y1 - y0)).clone();
        FitToWindow(&m_pWorking);
        m_nLabelFade = 250;
        m_labelTimer.start();
        m_pStart.reset();
        m_pEnd.reset();
    }
    else
    {
        // Two clicks on one spot, or a selection wholly outside the picture, leave no area; the
        // view then returns to the whole picture.
        m_pStart.reset();
        m_pEnd.reset();
        ResetZoom();
    }
}

void CPreviewWnd::ResetZoom()
{
    if (m_pPicture.empty())
        return;
    m_ptZoomOffset = QPoint(0, 0);
    m_rcSelection = QRect(QPoint(0, 0), QPoint(m_pPicture.cols - 1, m_pPicture.rows - 1));
    // resizeEvent refits m_pWorking, so it has to hold the whole picture again, or the next resize
    // would bring the old part back.
    m_pWorking = m_pPicture.clone();
    FitToWindow(&m_pPicture);
}

void CPreviewWnd::OnLabelTimer()
{
    if (m_nLabelFade >= 1)
    {
        // From 250 in steps of 5 every 20 ms the label is gone after 50 ticks, about one second;
        // the tick after that stops the timer.
        m_nLabelFade -= 5;
        update(QRect(20, 20, 80, 20));
    }
    else
    {
        m_labelTimer.stop();
    }
}

CImagePreviewDlg::CImagePreviewDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Tool | Qt::FramelessWindowHint), m_pPreview(new CPreviewWnd(this))
{
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pPreview);
    resize(400, 400);
    m_pPreview->EnableZoom(true);
}

void CImagePreviewDlg::ShowImage(const QString& sPath)
{
    m_pPreview->LoadImage(sPath);
}

void CImagePreviewDlg::ShowPicture(const QString& sPath)
{
    ShowImage(sPath);
    if (sPath.isEmpty())
    {
        hide();
    }
    else
    {
        // Without a modal dialog this gets null and the window keeps its position.
        PlaceBeside(QApplication::activeModalWidget());
        show();
        raise();
    }
}

void CImagePreviewDlg::PlaceBeside(const QWidget* pWindow)
{
    // Beside the window that asked for the picture (the measurement dialog), never over it: the
    // point is clicked in its middle, and this borderless window cannot be moved away.
    if (!pWindow || !pWindow->screen())
        return;
    const QRect area = pWindow->screen()->availableGeometry();
    const QRect owner = pWindow->frameGeometry();
    const QSize size = this->size();
    // QRect::right() is the last pixel inside. On a screen ending at 1919, an owner at 1000 to
    // 1599 gives x = 1600; a width of 400 would reach 1999, so the window goes left, to x = 600.
    QPoint at(owner.right() + 1, owner.top());
    if (at.x() + size.width() - 1 > area.right())
        at.setX(owner.left() - size.width());
    if (at.x() < area.left())
        at = QPoint(owner.left(), owner.bottom() + 1); // no room left or right: below it
    // std::clamp requires its upper bound not to be below the lower one, which the inner max
    // ensures when the window is larger than the screen.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width() + 1)));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height() + 1)));
    move(at);
}
