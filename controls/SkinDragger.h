#pragma once
#include <QObject>
#include <QPoint>
#include <QPointer>

class QMenu;
class QWidget;

// The caption behaviour of a captionless skinned window, installed on the window:
// a left press on bare skin or on a static text (QLabel) drags the window; a press
// on any other control (button, edit, list, progress bar) stays with the control.
// The window system moves the window where it can (QWindow::startSystemMove);
// elsewhere the window follows the pointer until the button is released, except
// on Wayland, where only the compositor may place a window.
// With bSystemMenu, a right click on bare skin opens the window-command menu
// (还原, 移动, 最小化, 关闭).
class CSkinDragger : public QObject {
    Q_OBJECT
public:
    explicit CSkinDragger(QWidget* pWnd, bool bSystemMenu = false);

    // True where a press at pos (window coordinates) counts as caption.
    bool IsCaptionPoint(QPoint pos) const;
    // The window-command menu, built on first use (null without bSystemMenu).
    QMenu* WindowMenu();
    bool IsManualDragging() const { return m_bDragging; }

protected:
    bool eventFilter(QObject* pObj, QEvent* pEvent) override;

private:
    void OnLButtonDown(QPoint ptGlobal);
    void UpdateMenu();

    QWidget* m_pWnd;
    bool m_bSystemMenu;
    bool m_bDragging = false;
    QPoint m_ptPressGlobal;
    QPoint m_ptWindowStart;
    QPointer<QMenu> m_menu;
};
