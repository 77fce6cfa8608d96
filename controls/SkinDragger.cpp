/*
 * Watches the events of one window through an event filter and turns presses on its caption area
 * into window moves. A left press first asks the window system to do the move; if that is refused,
 * and the platform is not Wayland, the press point and window position are recorded and later
 * mouse moves shift the window until the button is up. The same caption test guards double clicks
 * and the context menu, whose entries are enabled from the window state.
 */
#include "controls/SkinDragger.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "controls/SkinWindow.h"

CSkinDragger::CSkinDragger(QWidget* pWnd, bool bSystemMenu)
    : QObject(pWnd), m_pWnd(pWnd), m_bSystemMenu(bSystemMenu) {
    // The window is also this object's parent, so the filter lives as long as the window and needs
    // no separate owner.
    pWnd->installEventFilter(this);
}

bool CSkinDragger::IsCaptionPoint(QPoint pos) const {
    if (!m_pWnd->rect().contains(pos)) return false;
    QWidget* pChild = m_pWnd->childAt(pos);
    // childAt gives null on bare skin. Classes derived from QLabel, such as CStatusLine, pass the
    // cast too and count as caption.
    return !pChild || qobject_cast<QLabel*>(pChild);
}

void CSkinDragger::OnLButtonDown(QPoint ptGlobal) {
    QWindow* pWindow = m_pWnd->window()->windowHandle();
    // Once the window system has taken over the move, m_bDragging stays false, so the move and
    // release cases below leave their events alone.
    if (pWindow && pWindow->startSystemMove()) return;
    // On Wayland only the compositor places windows: a window cannot follow the
    // pointer by moving itself, so a refused move stays refused.
    if (IsWaylandPlatform()) return;
    // The window system cannot move it: follow the pointer ourselves.
    m_bDragging = true;
    // Both starting points stay fixed during the drag, so each move is computed from them and
    // rounding or skipped events cannot add up.
    m_ptPressGlobal = ptGlobal;
    m_ptWindowStart = m_pWnd->pos();
}

bool CSkinDragger::eventFilter(QObject* pObj, QEvent* pEvent) {
    if (pObj != m_pWnd) return false;
    switch (pEvent->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(pEvent);
            if (e->button() != Qt::LeftButton || !IsCaptionPoint(e->position().toPoint())) return false;
            OnLButtonDown(e->globalPosition().toPoint());
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(pEvent);
            if (!m_bDragging) return false;
            // The release may have gone elsewhere; a move without the left button held ends the
            // drag instead of leaving the window stuck to the pointer.
            if (!(e->buttons() & Qt::LeftButton)) {
                m_bDragging = false;
                return false;
            }
            // Pressed at (500, 300) with the window at (100, 100), a pointer now at (520, 290)
            // puts the window at (120, 90).
            m_pWnd->move(m_ptWindowStart + (e->globalPosition().toPoint() - m_ptPressGlobal));
            return true;
        }
        case QEvent::MouseButtonRelease:
            // Only the release that ends a manual drag is consumed; others go on to the window.
            if (static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton && m_bDragging) {
                m_bDragging = false;
                return true;
            }
            return false;
        case QEvent::MouseButtonDblClick:
            // No maximise box: a double click on the caption does nothing.
            return IsCaptionPoint(static_cast<QMouseEvent*>(pEvent)->position().toPoint());
        case QEvent::ContextMenu: {
            auto* e = static_cast<QContextMenuEvent*>(pEvent);
            if (!m_bSystemMenu || !IsCaptionPoint(e->pos())) return false;
            if (QMenu* pMenu = WindowMenu()) pMenu->popup(e->globalPos());
            return true;
        }
        default:
            return false;
    }
}

QMenu* CSkinDragger::WindowMenu() {
    if (!m_bSystemMenu) return nullptr;
    if (!m_menu) {
        // The window owns the menu. m_menu is a QPointer, so it turns null if the menu is deleted,
        // and the next call builds a new one.
        m_menu = new QMenu(m_pWnd);
        m_menu->addAction(QStringLiteral("还原"), m_pWnd, [this] { m_pWnd->showNormal(); });
        m_menu->addAction(QStringLiteral("移动"), m_pWnd, [this] {
            if (QWindow* pWindow = m_pWnd->windowHandle()) pWindow->startSystemMove();
        });
        m_menu->addAction(QStringLiteral("最小化"), m_pWnd, [this] { m_pWnd->showMinimized(); });
        m_menu->addSeparator();
        m_menu->addAction(QStringLiteral("关闭"), m_pWnd, [this] { m_pWnd->close(); });
        connect(m_menu, &QMenu::aboutToShow, this, [this] { UpdateMenu(); });
    }
    // Besides the refresh in aboutToShow, this gives a caller that only inspects the menu the
    // current enabled states.
    UpdateMenu();
    return m_menu;
}

// As the platform's window menu: Restore only for a minimised or maximised
// window, Move and Minimize only for a normal one.
void CSkinDragger::UpdateMenu() {
    // Entries are found by position, so 0, 1 and 2 must stay Restore, Move and Minimize in the
    // order WindowMenu adds them.
    const QList<QAction*> actions = m_menu->actions();
    const bool bNormal = !(m_pWnd->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
    actions.at(0)->setEnabled(!bNormal);
    actions.at(1)->setEnabled(bNormal);
    actions.at(2)->setEnabled(bNormal);
}
