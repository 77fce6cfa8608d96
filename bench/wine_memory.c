// What Windows (here Wine) reports of a program's memory: it waits for the
// process NAME.exe to appear, reads its counters every half second until it
// ends, and writes the last ones read to OUT (the peaks are the system's own).
//   wine_memory.exe NAME OUT
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <tlhelp32.h>
#include <wchar.h>

static HANDLE FindProcess(const wchar_t* exe) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return NULL;
    PROCESSENTRY32W e = {sizeof e};
    HANDLE h = NULL;
    for (BOOL ok = Process32FirstW(snap, &e); ok && !h; ok = Process32NextW(snap, &e))
        if (_wcsicmp(e.szExeFile, exe) == 0)
            h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, e.th32ProcessID);
    CloseHandle(snap);
    return h;
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    wchar_t exe[MAX_PATH];
    swprintf(exe, MAX_PATH, L"%ls.exe", argv[1]);
    HANDLE h = NULL;
    for (int i = 0; i < 1200 && !h; ++i) {  // two minutes
        h = FindProcess(exe);
        if (!h) Sleep(100);
    }
    FILE* out = _wfopen(argv[2], L"w");
    if (!out) return 1;
    if (!h) {
        fprintf(out, "no process\n");
        return 1;
    }
    PROCESS_MEMORY_COUNTERS_EX last = {0};
    int reads = 0;
    do {
        PROCESS_MEMORY_COUNTERS_EX c = {sizeof c};
        if (GetProcessMemoryInfo(h, (PROCESS_MEMORY_COUNTERS*)&c, sizeof c)) {
            last = c;
            ++reads;
        }
    } while (WaitForSingleObject(h, 500) == WAIT_TIMEOUT);
    fprintf(out, "peak working set %llu MB, peak commit %llu MB (%d reads)\n",
            (unsigned long long)(last.PeakWorkingSetSize >> 20),
            (unsigned long long)(last.PeakPagefileUsage >> 20), reads);
    fclose(out);
    return 0;
}
