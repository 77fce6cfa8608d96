#include "platform/Process.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

void ExitProcess(int nCode) {
    std::fflush(nullptr);
    _exit(nCode);
}

void Sleep(unsigned nMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
}
