/*
 * Broadcasts the download's percentage as D-Bus signals and keeps the last one in m_nShown, so
 * that a repeated value, or a Clear with nothing shown, sends nothing.
 */
#include "app/desktop/freedesktop/LauncherProgress.h"

#include <QDBusMessage>

#include "app/desktop/freedesktop/DesktopBus.h"

namespace {

// Any path of ours will do; the entry is named by the signal's first argument.
QString LauncherEntryPath() {
    QString strId = DesktopEntryId();
    // D-Bus object paths allow only ASCII letters, digits and underscores between slashes:
    // cn.zq3.downloader becomes cn_zq3_downloader.
    for (QChar& c : strId)
        if (!(c.isLetterOrNumber() && c.unicode() < 128)) c = QLatin1Char('_');
    return QStringLiteral("/com/canonical/unity/launcherentry/") + strId;
}

}  // namespace

CLauncherProgress::CLauncherProgress(const QDBusConnection& sessionBus, QObject* pParent)
    : QObject(pParent), m_bus(sessionBus) {}

void CLauncherProgress::SetProgress(int nPercent) {
    // Clamped before the comparison: 120 after 100 sends nothing, and a negative value cannot turn
    // into the -1 that means none.
    nPercent = qBound(0, nPercent, 100);
    if (nPercent == m_nShown) return;
    m_nShown = nPercent;
    // The property is a fraction: 45 goes out as 0.45.
    SendUpdate({{QStringLiteral("progress"), nPercent / 100.0},
                {QStringLiteral("progress-visible"), true}});
}

void CLauncherProgress::Clear() {
    if (m_nShown < 0) return;
    m_nShown = -1;
    SendUpdate({{QStringLiteral("progress"), 0.0}, {QStringLiteral("progress-visible"), false}});
}

void CLauncherProgress::SendUpdate(const QVariantMap& properties) {
    QDBusMessage signal = QDBusMessage::createSignal(
        LauncherEntryPath(), QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    signal << QStringLiteral("application://%1.desktop").arg(DesktopEntryId()) << properties;
    SendNoReply(m_bus, signal);
}
