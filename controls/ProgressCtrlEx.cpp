/*
 * Keeps its own range and raw position beside those of QProgressBar and paints the bar itself.
 * SetRange and SetPos store the values as given, pass Qt the position that GetPos returns and
 * request a repaint. The paint event draws the border, then clips and shifts the painter so that
 * OnPaint works from (0, 0) of the client area, where DoneWidth decides how much of the width is
 * pattern and how much background.
 */
#include "controls/ProgressCtrlEx.h"

#include <QMouseEvent>
#include <QPainter>

#include "controls/MemDC.h"
#include "controls/SkinResources.h"

CProgressCtrlEx::CProgressCtrlEx(QWidget* pParent) : QProgressBar(pParent) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // no background erase: the paint covers every pixel
    QProgressBar::setRange(0, 0);
    QProgressBar::setValue(0);
}

CProgressCtrlEx::~CProgressCtrlEx() = default;

void CProgressCtrlEx::SetRange(int nLower, int nUpper) {
    m_nLower = nLower;
    m_nUpper = nUpper;
    m_nPos = nLower;
    QProgressBar::setRange(qMin(nLower, nUpper), qMax(nLower, nUpper));
    QProgressBar::setValue(GetPos());
    update();
}

int CProgressCtrlEx::SetPos(int nPos) {
    // Taken through GetPos, so the result is clamped: with a range of 0 to 100, SetPos(150)
    // followed by SetPos(20) returns 100.
    const int nOld = GetPos();
    m_nPos = nPos;
    QProgressBar::setValue(GetPos());  // announces a change of the value
    update();
    return nOld;
}

int CProgressCtrlEx::GetPos() const {
    const int nPos = m_nPos;
    // qBound needs its minimum not above its maximum, so with reversed bounds the position is
    // returned unclamped.
    if (m_nUpper < m_nLower) return nPos;
    return qBound(m_nLower, nPos, m_nUpper);
}

// Neither overload requests a repaint; the new pattern shows at the next one.
void CProgressCtrlEx::SetBarBitmap(int nBitmapId) { m_bmpBar = LoadSkinBitmap(nBitmapId); }

void CProgressCtrlEx::SetBarBitmap(const QPixmap& bmp) { m_bmpBar = bmp; }

QColor CProgressCtrlEx::SetBkColor(const QColor& cr) {
    const QColor old = m_crBack;
    m_crBack = cr;
    update();
    return old;
}

void CProgressCtrlEx::SetBorder(BOOL bBorder) {
    m_bBorder = bBorder;
    update();
}

QRect CProgressCtrlEx::ClientRect() const {
    return m_bBorder ? rect().adjusted(1, 1, -1, -1) : rect();
}

int CProgressCtrlEx::DoneWidth(int w) const {
    const int nPos = m_nPos;
    if (m_nLower < m_nUpper && nPos >= m_nUpper) return w;  // finished: the whole bar
    // Also catches an empty range such as the initial 0 to 0, so the division below never has a
    // zero span.
    if (!(m_nLower < nPos && nPos < m_nUpper)) return 0;
    // Position over the span (not offset by the lower bound), in single precision.
    const float f = float(nPos) / float(m_nUpper - m_nLower);
    // The fraction of a pixel is dropped: range 0 to 200, position 50 and w = 301 give 0.25 * 301
    // = 75.25, so 75.
    return int(float(f * float(w)));
}

void CProgressCtrlEx::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    if (m_bBorder) {
        dc.setPen(QColor(0, 0, 0));
        dc.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel beyond the rectangle's width and height, hence the
        // -1 to keep it inside the widget.
        dc.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    // Paint in client coordinates, clipped to the client area.
    const QRect rcClient = ClientRect();
    dc.setClipRect(rcClient);
    dc.translate(rcClient.topLeft());
    OnPaint(dc);
}

void CProgressCtrlEx::OnPaint(QPainter& dc) {
    const int w = ClientRect().width();
    const int h = ClientRect().height();
    const int d = DoneWidth(w);
    if (d > 0) {
        // Reaches dc only when memDC is destroyed at the end of this block. Its pixmap starts
        // uncleared, so the two fills meet at x = d to cover the area.
        CMemDC memDC(&dc);
        // The pattern repeats every bitmap height from the top of the client area.
        memDC.setBrushOrigin(0, 0);
        if (!m_bmpBar.isNull())
            memDC.fillRect(QRect(0, 0, d, h), QBrush(m_bmpBar));
        else
            memDC.fillRect(QRect(0, 0, d, h), palette().color(QPalette::Highlight));
        memDC.fillRect(QRect(d, 0, w - d, h), m_crBack);
    } else {
        dc.fillRect(QRect(0, 0, w, h), m_crBack);
    }
}

void CProgressCtrlEx::mousePressEvent(QMouseEvent* e) { e->accept(); }
