#include "controls/BitmapButtonEx.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/SkinResources.h"

CBitmapButtonEx::CBitmapButtonEx(QWidget* pParent) : QAbstractButton(pParent) {
    setFocusPolicy(Qt::StrongFocus);  // a tab stop that takes the focus when pressed
    setMouseTracking(true);           // moves arrive without a button held: hover
}

CBitmapButtonEx::~CBitmapButtonEx() = default;

void CBitmapButtonEx::SetBitmaps(unsigned nNormal, unsigned nPressed, unsigned nHover, unsigned nFocus) {
    m_bmpNormal = LoadSkinBitmap(int(nNormal));
    m_bmpPressed = LoadSkinBitmap(int(nPressed));
    m_bmpHover = LoadSkinBitmap(int(nHover));
    m_bmpFocus = LoadSkinBitmap(int(nFocus));
}

void CBitmapButtonEx::SetFaces(unsigned nFirst) { SetBitmaps(nFirst, nFirst + 2, nFirst + 1, nFirst + 1); }

void CBitmapButtonEx::SetAccessibleTexts(const QString& strName, const QString& strDescription) {
    // Qt announces each setting, also of the same text: only changes are set.
    if (strName != accessibleName()) setAccessibleName(strName);
    if (strDescription != accessibleDescription()) setAccessibleDescription(strDescription);
}

QSize CBitmapButtonEx::sizeHint() const {
    return m_bmpNormal.isNull() ? QSize(75, 23) : m_bmpNormal.deviceIndependentSize().toSize();
}

void CBitmapButtonEx::DrawItem(QPainter& dc, const QRect& rcItem, bool bSelected, bool bFocus) {
    const QPixmap* pFace = nullptr;
    if (bSelected) {
        pFace = &m_bmpPressed;
    } else if (!m_bmpNormal.isNull()) {
        if (m_bHover && !m_bmpHover.isNull())
            pFace = &m_bmpHover;
        else if (bFocus && !m_bmpFocus.isNull())
            pFace = &m_bmpFocus;
        else
            pFace = &m_bmpNormal;
    }
    if (!pFace || pFace->isNull()) {
        dc.fillRect(rcItem, palette().color(QPalette::Button));
        return;
    }
    // 1:1 from the bitmap's corner, as large as the item: no stretching, no caption.
    dc.drawPixmap(rcItem.topLeft(), *pFace, QRect(QPoint(0, 0), rcItem.size()));
}

void CBitmapButtonEx::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    DrawItem(dc, rect(), isDown(), hasFocus() && m_bFocusCue);
}

void CBitmapButtonEx::OnMouseMove() {
    if (!m_bLButtonDown && !m_bHover) {
        m_bHover = TRUE;
        update();
    }
}

void CBitmapButtonEx::OnMouseLeave() {
    m_bHover = FALSE;
    update();
}

void CBitmapButtonEx::OnLButtonDown() {
    m_bHover = FALSE;  // the press repaints
    m_bLButtonDown = TRUE;
    m_bFocusCue = FALSE;  // the mouse took over
}

void CBitmapButtonEx::OnLButtonUp() { m_bLButtonDown = FALSE; }

void CBitmapButtonEx::OnKillFocus() {
    // Losing the focus mid-press ends the press: no pressed face, no click.
    if (m_bLButtonDown) {
        m_bLButtonDown = FALSE;
        setDown(false);
    }
}

void CBitmapButtonEx::mouseMoveEvent(QMouseEvent* e) {
    OnMouseMove();
    // While held, the base class sets the pushed state from whether the pointer is
    // over the button (repainting on each change). A press ended by a focus loss
    // stays ended.
    if ((e->buttons() & Qt::LeftButton) && !m_bLButtonDown) return;
    QAbstractButton::mouseMoveEvent(e);
}

void CBitmapButtonEx::leaveEvent(QEvent* e) {
    OnMouseLeave();
    QAbstractButton::leaveEvent(e);
}

void CBitmapButtonEx::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) OnLButtonDown();
    QAbstractButton::mousePressEvent(e);
}

void CBitmapButtonEx::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) OnLButtonUp();
    // Clicks only when released over the button (the pushed state says so).
    QAbstractButton::mouseReleaseEvent(e);
}

namespace {
// The window lost or regained the focus as a whole: the button's own focus
// (and its cue) is unchanged.
bool IsWindowFocusChange(Qt::FocusReason reason) {
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}
}  // namespace

void CBitmapButtonEx::focusInEvent(QFocusEvent* e) {
    const Qt::FocusReason reason = e->reason();
    if (!IsWindowFocusChange(reason))
        m_bFocusCue = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                      reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(e);
}

void CBitmapButtonEx::focusOutEvent(QFocusEvent* e) {
    OnKillFocus();
    if (!IsWindowFocusChange(e->reason())) m_bFocusCue = FALSE;
    QAbstractButton::focusOutEvent(e);
}
