#pragma once
#include <QPainter>
#include <QPixmap>
#include <QRect>

// Scoped off-screen drawing: collects everything drawn on it in a pixmap that
// covers only the target's clip box, and copies that pixmap to the target in one
// step when destroyed. Coordinates are the target's. The pixmap is not cleared:
// the user paints every pixel of the area it needs.
class CMemDC : public QPainter {
public:
    explicit CMemDC(QPainter* pTargetDC);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    const QRect& Area() const { return m_rcArea; }

private:
    QPixmap m_bmpOffscreen;
    QPainter* m_pTargetDC;
    QRect m_rcArea;  // the target's clip box, in its logical coordinates
};

// The clip box of a painter in its logical coordinates: its clip, the paint
// event's region and the device, whichever are set, intersected.
QRect PainterClipBox(const QPainter& painter);
