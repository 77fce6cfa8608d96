/*
 * Puts three D-Bus services behind the platform-neutral CDesktopParts, which only forwards to
 * them: the sleep inhibitor, the notifier and the launcher progress.
 */
#include "app/desktop/DesktopParts.h"

#include <QDBusConnection>

#include "app/desktop/freedesktop/DesktopNotifier.h"
#include "app/desktop/freedesktop/LauncherProgress.h"
#include "app/desktop/freedesktop/SleepInhibitor.h"

struct CDesktopParts::CImpl {
    // Plain pointers, because each part is a child of pOwner and is deleted with it; the calls
    // below must not outlive that owner.
    CSleepInhibitor* pInhibitor;
    CDesktopNotifier* pNotifier;
    CLauncherProgress* pLauncher;
};

CDesktopParts::CDesktopParts(QObject* pOwner)
    : m_pImpl(
          new CImpl{new CSleepInhibitor(QDBusConnection::sessionBus(), QDBusConnection::systemBus(),
                                        QStringLiteral("正在下载游戏安装文件"), pOwner),
                    new CDesktopNotifier(QDBusConnection::sessionBus(), pOwner),
                    new CLauncherProgress(QDBusConnection::sessionBus(), pOwner)}) {}

CDesktopParts::~CDesktopParts() = default;

// Until this is called the notifier never counts as away and stays silent.
void CDesktopParts::SetWindow(QWidget* pWindow) { m_pImpl->pNotifier->SetWindow(pWindow); }
void CDesktopParts::KeepAwake(bool bWanted) { m_pImpl->pInhibitor->SetWanted(bWanted); }
void CDesktopParts::NotifyIfAway(const QString& strSummary, const QString& strBody) {
    m_pImpl->pNotifier->NotifyIfAway(strSummary, strBody);
}
void CDesktopParts::SetProgress(int nPercent) { m_pImpl->pLauncher->SetProgress(nPercent); }
void CDesktopParts::ClearProgress() { m_pImpl->pLauncher->Clear(); }

void CDesktopParts::LetGoNow() {
    // Comes first because its signal uses the session bus that ReleaseNow flushes, so one wait
    // covers both.
    m_pImpl->pLauncher->Clear();
    m_pImpl->pInhibitor->ReleaseNow();  // also waits until both have left the process
}
