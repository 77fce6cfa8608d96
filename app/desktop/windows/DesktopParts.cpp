#include "app/desktop/DesktopParts.h"

#include <shobjidl.h>
#include <windows.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>

// The shell's own services: the taskbar button's progress (ITaskbarList3), the
// thread's execution state to keep the computer awake, and the taskbar button
// flashing while a question waits behind other windows (FlashWindowEx).
struct CDesktopParts::CImpl {
    QPointer<QWidget> pWindow;
    ITaskbarList3* pTaskbar = nullptr;  // made on first use
    bool bTaskbarTried = false;
    bool bAwake = false;
    int nShown = -1;  // the percentage on the button, -1: none

    HWND Window() const { return pWindow ? reinterpret_cast<HWND>(pWindow->winId()) : nullptr; }

    ITaskbarList3* Taskbar() {
        if (!bTaskbarTried) {
            bTaskbarTried = true;
            if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_ITaskbarList3, reinterpret_cast<void**>(&pTaskbar))) ||
                FAILED(pTaskbar->HrInit())) {
                if (pTaskbar) pTaskbar->Release();
                pTaskbar = nullptr;
            }
        }
        return pTaskbar;
    }

    bool IsAway() const {
        return pWindow && (pWindow->isMinimized() || QApplication::activeWindow() == nullptr);
    }
};

CDesktopParts::CDesktopParts(QObject*) : m_pImpl(new CImpl) {}

CDesktopParts::~CDesktopParts() {
    if (m_pImpl->pTaskbar) m_pImpl->pTaskbar->Release();
}

void CDesktopParts::SetWindow(QWidget* pWindow) { m_pImpl->pWindow = pWindow; }

// The state belongs to the thread that sets it: always the GUI thread here.
void CDesktopParts::KeepAwake(bool bWanted) {
    if (bWanted == m_pImpl->bAwake) return;
    m_pImpl->bAwake = bWanted;
    SetThreadExecutionState(bWanted ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
}

// The taskbar button flashes until the window comes to the front; the question
// itself is in the window.
void CDesktopParts::NotifyIfAway(const QString&, const QString&) {
    const HWND hWnd = m_pImpl->Window();
    if (!hWnd || !m_pImpl->IsAway()) return;
    FLASHWINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = hWnd;
    info.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    FlashWindowEx(&info);
}

void CDesktopParts::SetProgress(int nPercent) {
    if (nPercent == m_pImpl->nShown) return;
    const HWND hWnd = m_pImpl->Window();
    ITaskbarList3* pTaskbar = hWnd ? m_pImpl->Taskbar() : nullptr;
    if (!pTaskbar) return;
    if (m_pImpl->nShown < 0) pTaskbar->SetProgressState(hWnd, TBPF_NORMAL);
    pTaskbar->SetProgressValue(hWnd, static_cast<ULONGLONG>(qBound(0, nPercent, 100)), 100);
    m_pImpl->nShown = nPercent;
}

void CDesktopParts::ClearProgress() {
    if (m_pImpl->nShown < 0) return;
    m_pImpl->nShown = -1;
    const HWND hWnd = m_pImpl->Window();
    if (ITaskbarList3* pTaskbar = hWnd ? m_pImpl->Taskbar() : nullptr)
        pTaskbar->SetProgressState(hWnd, TBPF_NOPROGRESS);
}

void CDesktopParts::LetGoNow() {
    ClearProgress();
    KeepAwake(false);
}
