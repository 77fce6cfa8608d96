#pragma once
#include <QAbstractButton>
#include <QPixmap>

#include "platform/WinTypes.h"

// Push button whose whole face is one of four bitmaps (normal, pressed, hover,
// focus), chosen at each repaint. It tracks the pointer itself: the hover face
// comes with the first move over the button and goes when the pointer leaves;
// while the left button is held the pressed face follows the pointer on and off
// the button, and a release off the button clicks nothing. The focus face shows
// while the button has a focus the user moved there from the keyboard (Tab),
// as focus cues do; a press with the mouse gives the focus without it. Space
// presses the focused button. To assistive technology it is a push button
// named by its owner (SetAccessibleTexts), since the label is in the artwork.
class CBitmapButtonEx : public QAbstractButton {
    Q_OBJECT
public:
    explicit CBitmapButtonEx(QWidget* pParent = nullptr);
    ~CBitmapButtonEx() override;

    // Replaces the four faces by the bitmaps with these resource ids; an id that
    // does not load (0 for none) leaves that face empty. Does not repaint: the
    // new faces show at the next repaint of the button.
    void SetBitmaps(unsigned nNormal, unsigned nPressed, unsigned nHover, unsigned nFocus);

    // Gives the four faces of a run of three bitmaps: normal nFirst, hover
    // nFirst + 1, pressed nFirst + 2; the focus face is the hover artwork.
    void SetFaces(unsigned nFirst);

    // The name (and description) that assistive technology reads for the
    // button; Qt announces a change.
    void SetAccessibleTexts(const QString& strName, const QString& strDescription = QString());

    QSize sizeHint() const override;

    BOOL m_bHover = FALSE;        // pointer over the button, counted from its first move
    BOOL m_bLButtonDown = FALSE;  // left button went down here and is not yet released
    BOOL m_bFocusCue = FALSE;     // the focus came from the keyboard: the focus face shows
    QPixmap m_bmpNormal;
    QPixmap m_bmpPressed;
    QPixmap m_bmpHover;
    QPixmap m_bmpFocus;

protected:
    // Paints the face for the given state at the top-left of rcItem, 1:1.
    void DrawItem(QPainter& dc, const QRect& rcItem, bool bSelected, bool bFocus);

    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

    void OnMouseMove();
    void OnMouseLeave();
    void OnLButtonDown();
    void OnLButtonUp();
    void OnKillFocus();
};
