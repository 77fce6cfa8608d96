#pragma once
#include <QColor>
#include <QPixmap>
#include <QProgressBar>

#include "platform/WinTypes.h"

// The skinned progress bar: the done part is tiled with a bitmap pattern (a
// vertical gradient), the rest is a solid near-black. Painted off-screen, with
// no background erase, so that it does not flicker as it moves. A one-pixel
// border (on by default) leaves a client area 2 pixels narrower and lower.
// Qt's progress bar underneath keeps the range and the clamped position: what
// assistive technology reads as the bar's value, and announces as it changes.
class CProgressCtrlEx : public QProgressBar {
    Q_OBJECT
public:
    explicit CProgressCtrlEx(QWidget* pParent = nullptr);
    ~CProgressCtrlEx() override;

    // Sets the range and puts the position back to the lower bound.
    void SetRange(int nLower, int nUpper);
    // Stores the position and repaints; returns the previous position.
    int SetPos(int nPos);
    // The position clamped to the range, as the platform control keeps it.
    int GetPos() const;

    // Pattern of the done part: a bitmap resource id, or the bitmap itself.
    void SetBarBitmap(int nBitmapId);
    void SetBarBitmap(const QPixmap& bmp);
    // Colour of the part not done; returns the previous one.
    QColor SetBkColor(const QColor& cr);
    void SetBorder(BOOL bBorder);

    // The area inside the border.
    QRect ClientRect() const;
    // Width of the done part for a client width w: all of it at or beyond the upper
    // bound, none at or below the lower bound.
    int DoneWidth(int w) const;

    int m_nLower = 0;
    int m_nUpper = 0;
    int m_nPos = 0;
    QPixmap m_bmpBar;
    QColor m_crBack{8, 8, 8};
    BOOL m_bBorder = TRUE;

protected:
    void paintEvent(QPaintEvent* e) override;
    void OnPaint(QPainter& dc);
    // Presses stay with the bar: it is a control, not part of the caption.
    void mousePressEvent(QMouseEvent* e) override;
};
