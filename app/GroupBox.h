#pragma once

// The owner-painted group frame of the main window: an etched two-colour frame with the caption
// set into its top line.

#include "ui/ColorRef.h"

#include <QGroupBox>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

/// One stroke of the frame: a pen colour and a path of axis-parallel segments. Each segment
/// covers its start pixel and stops one pixel short of its end, so that two strokes meeting at a
/// corner never paint it twice.
struct CGroupBoxStroke
{
    UiColorRef crPen = 0;
    std::vector<std::vector<QPoint>> paths;
};

/// Where the frame and the caption of a group box go.
struct CGroupBoxLayout
{
    int nTopLine = 0;     ///< y of the frame's top line: frame top + caption height / 2
    int nCaptionLeft = 0; ///< the caption box spans [left, right) along the top line
    int nCaptionRight = 0;
    std::vector<CGroupBoxStroke> strokes; ///< in painting order
};

/// The frame of a group box over frame (exclusive right and bottom edges, as the window rectangle)
/// whose caption " <title> " measures caption. Alignment: Qt::AlignRight, Qt::AlignHCenter, else
/// left. Flat: a black outline with one inner line of crHighlight instead of the etched pair.
CGroupBoxLayout LayoutGroupBox(const QRect& frame, const QSize& caption, Qt::Alignment alignment, bool bFlat,
                               UiColorRef crShadow, UiColorRef crHighlight);

/// Group box painting its own frame and caption in the three colours below (COLORREF values).
class CTGroupBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit CTGroupBox(QWidget* pParent = nullptr);
    explicit CTGroupBox(const QString& sTitle, QWidget* pParent = nullptr);
    ~CTGroupBox() override;

    /// The caption as painted: the title with one space on each side.
    QString CaptionText() const;

    UiColorRef m_crText = 0xFFFFFF;      //!< caption colour
    UiColorRef m_crShadow = 0x808080;    //!< dark line of the frame
    UiColorRef m_crHighlight = 0xC0C0C0; //!< light line of the frame

protected:
    void paintEvent(QPaintEvent* pEvent) override;
};
