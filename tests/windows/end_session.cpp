// Ends the Windows session for one program as the system does at logoff or
// shutdown: every top-level window of the process that owns a window titled
// TITLE gets WM_QUERYENDSESSION, then WM_ENDSESSION (TRUE), each waited for as
// long as the system waits for a program; once they have returned, a process
// still running is ended (TerminateProcess), as the system ends it.
//   end_session.exe TITLE [logoff|shutdown]
// Prints one line per step and "ended itself" or "terminated"; exit status 0
// when the session ended, 1 on a usage error or when the program refused.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr UINT kQueryTimeoutMs = 5000;
// Windows waits this long for a program that handles WM_ENDSESSION
// (WaitToKillAppTimeout) before it offers to end it.
constexpr UINT kEndTimeoutMs = 20000;

struct SFind {
    const wchar_t* pszTitle;
    DWORD nPid = 0;
};

BOOL CALLBACK FindByTitle(HWND hwnd, LPARAM lp) {
    auto* find = reinterpret_cast<SFind*>(lp);
    wchar_t title[256] = {};
    GetWindowTextW(hwnd, title, 256);
    if (wcscmp(title, find->pszTitle) != 0) return TRUE;
    GetWindowThreadProcessId(hwnd, &find->nPid);
    return FALSE;
}

struct SCollect {
    DWORD nPid;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectOfProcess(HWND hwnd, LPARAM lp) {
    auto* collect = reinterpret_cast<SCollect*>(lp);
    DWORD nPid = 0;
    GetWindowThreadProcessId(hwnd, &nPid);
    if (nPid == collect->nPid) collect->windows.push_back(hwnd);
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: end_session TITLE [logoff|shutdown]\n");
        return 1;
    }
    const bool bLogoff = argc < 3 || wcscmp(argv[2], L"shutdown") != 0;
    const LPARAM lParam = bLogoff ? ENDSESSION_LOGOFF : 0;

    SFind find{argv[1]};
    EnumWindows(FindByTitle, reinterpret_cast<LPARAM>(&find));
    if (!find.nPid) {
        std::printf("no window with that title\n");
        return 1;
    }
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, find.nPid);
    if (!process) {
        std::printf("cannot open process %lu\n", find.nPid);
        return 1;
    }
    SCollect collect{find.nPid, {}};
    EnumWindows(CollectOfProcess, reinterpret_cast<LPARAM>(&collect));
    std::printf("process %lu: %zu top-level windows\n", find.nPid, collect.windows.size());
    std::fflush(stdout);

    for (HWND hwnd : collect.windows) {
        DWORD_PTR nAnswer = 0;
        if (SendMessageTimeoutW(hwnd, WM_QUERYENDSESSION, 0, lParam, SMTO_NORMAL, kQueryTimeoutMs,
                                &nAnswer) &&
            nAnswer == 0) {
            std::printf("the program refused to end the session\n");
            return 1;
        }
    }
    std::printf("WM_QUERYENDSESSION answered\n");
    std::fflush(stdout);
    for (HWND hwnd : collect.windows) {
        DWORD_PTR nIgnored = 0;
        SendMessageTimeoutW(hwnd, WM_ENDSESSION, TRUE, lParam, SMTO_NORMAL, kEndTimeoutMs, &nIgnored);
        if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) break;
    }
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
        std::printf("ended itself\n");
    } else {
        TerminateProcess(process, 0);
        WaitForSingleObject(process, 5000);
        std::printf("terminated\n");
    }
    CloseHandle(process);
    return 0;
}
