#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <functional>

// Small helpers shared by the desktop's services. Every call is asynchronous: a
// bus or service that is not there answers with an error at once, and the
// feature is then simply absent.

// How long a service may take to answer a call before it counts as absent.
inline constexpr int kDesktopCallTimeoutMs = 10000;

// Sends `call` on `bus` and hands the reply (or the error) to `done` on this
// thread, once, unless `context` is gone by then.
void CallAsync(const QDBusConnection& bus, const QDBusMessage& call, QObject* context,
               std::function<void(const QDBusMessage& reply)> done);

// Sends without waiting for any answer (releases, signals).
void SendNoReply(const QDBusConnection& bus, const QDBusMessage& message);

// Waits, at most `nMaxMs`, until what was sent on `bus` before has left the
// process: for the moment the process ends, when nothing else would send it.
void FlushBus(const QDBusConnection& bus, int nMaxMs = 500);

// The desktop entry's id (as in cn.zq3.downloader.desktop), which also names the
// program's icon; the application object knows it.
QString DesktopEntryId();

// The program's name as its desktop entry gives it.
QString DesktopAppName();
