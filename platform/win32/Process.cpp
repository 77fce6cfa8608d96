#include "platform/Process.h"

#include <windows.h>

#include <cstdio>

void ExitProcess(int nCode) {
    RunExitSteps();
    // Output only: flushing every stream would wait for the lock of an input
    // stream that another thread is reading from.
    std::fflush(stdout);
    std::fflush(stderr);
    ::ExitProcess(static_cast<UINT>(nCode));
}

void Sleep(int nMilliseconds) {
    ::Sleep(static_cast<DWORD>(nMilliseconds > 0 ? nMilliseconds : 0));
}
