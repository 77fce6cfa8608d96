/*
 * Wraps the D-Bus sends that the desktop services share: a call whose reply comes back through a
 * watcher, a message sent with no interest in an answer, and a blocking round trip that pushes
 * earlier messages out. It also supplies the names under which the program presents itself.
 */
#include "app/desktop/freedesktop/DesktopBus.h"

#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QPointer>

void CallAsync(const QDBusConnection& bus, const QDBusMessage& call, QObject* context,
               std::function<void(const QDBusMessage& reply)> done) {
    QDBusConnection connection(bus);
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, kDesktopCallTimeoutMs));
    QPointer<QObject> guard(context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, guard, done = std::move(done)] {
                         // Deletion waits for the event loop, so the reply can still be read on
                         // the next line.
                         watcher->deleteLater();
                         if (guard) done(watcher->reply());
                     });
}

void SendNoReply(const QDBusConnection& bus, const QDBusMessage& message) {
    QDBusConnection connection(bus);
    if (connection.isConnected()) connection.send(message);
}

void FlushBus(const QDBusConnection& bus, int nMaxMs) {
    QDBusConnection connection(bus);
    if (!connection.isConnected()) return;
    // Messages leave in order: once the bus has answered this one, the ones sent
    // before it are out. The bus itself answers, never a service.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    // Blocks the calling thread until the answer or the time limit; the reply's content does not
    // matter.
    connection.call(ping, QDBus::Block, nMaxMs);
}

QString DesktopEntryId() {
    const QString id = QGuiApplication::desktopFileName();
    return id.isEmpty() ? QStringLiteral("ZQ3Downloader") : id;
}

QString DesktopAppName() { return QStringLiteral("ZQ3官方下载器"); }
