/*
 * Raises a freedesktop notification while the window is away and keeps the server's id for it in
 * m_nShownId, which ties the rest together. The next Notify passes that id to replace the old
 * notification, the server's two signals are matched against it, and CloseShown gives it up. The
 * id arrives only with the asynchronous reply.
 */
#include "app/desktop/freedesktop/DesktopNotifier.h"

#include <QApplication>
#include <QDBusMessage>
#include <QWidget>

#include "app/desktop/freedesktop/DesktopBus.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
// What a server may show of a body; the rest of a long text waits in the window.
constexpr int kMaxBodyChars = 200;

}  // namespace

CDesktopNotifier::CDesktopNotifier(const QDBusConnection& sessionBus, QObject* pParent)
    : QObject(pParent), m_bus(sessionBus) {
    // The slot's parameters have to match the signal's D-Bus arguments, here a number and a
    // string, or it is not called.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(OnActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(OnNotificationClosed(uint, uint)));
    // Back in front: what the notification said is on screen now.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // The program can become active while its main window is still minimised; the notification
        // then stays.
        if (state == Qt::ApplicationActive && !IsAway()) CloseShown();
    });
}

bool CDesktopNotifier::IsAway() const {
    // Without a window, or once it has been destroyed, the program never counts as away.
    if (!m_pWindow) return false;
    return m_pWindow->isMinimized() || QApplication::activeWindow() == nullptr;
}

bool CDesktopNotifier::NotifyIfAway(const QString& strSummary, const QString& strBody) {
    if (!IsAway()) return false;
    QApplication::alert(m_pWindow);  // the urgency hint, until the window is activated

    QString strText = strBody.section(QLatin1Char('\n'), 0, 0);
    // The cut text is exactly the maximum long: of 250 characters, 199 stay and the ellipsis is
    // the 200th.
    if (strText.size() > kMaxBodyChars) strText = strText.left(kMaxBodyChars - 1) + QChar(0x2026);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Notify takes its arguments in this order: name, id to replace (0 for a new notification),
    // icon, summary, body, actions as pairs of key and label, hints, and timeout, where -1 leaves
    // the choice to the server. The urgency hint has to be a byte, hence the uchar.
    call << DesktopAppName() << m_nShownId << DesktopEntryId() << strSummary << strText
         << QStringList{kDefaultAction, QStringLiteral("打开下载器")}
         << QVariantMap{{QStringLiteral("desktop-entry"), DesktopEntryId()},
                        {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}}
         << int(-1);
    CallAsync(m_bus, call, this, [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        m_nShownId = reply.arguments().first().toUInt();
        Q_EMIT notified(m_nShownId);
    });
    return true;
}

void CDesktopNotifier::OnActionInvoked(uint nId, const QString& strAction) {
    // The signal may concern another program's notification, and 0 means that none of ours is
    // shown.
    if (nId == 0 || nId != m_nShownId || strAction != kDefaultAction) return;
    BringWindowForward();
}

void CDesktopNotifier::OnNotificationClosed(uint nId, uint) {
    if (nId == m_nShownId) m_nShownId = 0;
}

// The window, and the question it is asking, in front.
void CDesktopNotifier::BringWindowForward() {
    if (!m_pWindow) return;
    if (m_pWindow->isMinimized()) m_pWindow->showNormal();
    m_pWindow->raise();
    m_pWindow->activateWindow();
    // A modal dialog blocks input to the main window, so it is raised last; otherwise the window
    // could cover it.
    if (QWidget* pModal = QApplication::activeModalWidget()) {
        pModal->raise();
        pModal->activateWindow();
    }
}

void CDesktopNotifier::CloseShown() {
    if (m_nShownId == 0) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    // Cleared without waiting for the server, so a second call sends nothing.
    call << std::exchange(m_nShownId, 0u);
    SendNoReply(m_bus, call);
}
