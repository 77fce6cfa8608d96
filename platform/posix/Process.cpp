#include "platform/Process.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

void ExitProcess(int nCode) {
    RunExitSteps();
    // Output only: flushing every stream would wait for the lock of an input
    // stream that another thread is reading from.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(nCode);
}

void Sleep(int nMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
}
