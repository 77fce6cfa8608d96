#include "platform/Process.h"

#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

void ExitProcess(int nCode) {
    std::fflush(nullptr);
    _exit(nCode);
}

void ExitProcessWhen(const std::function<bool()>& bDone, int nMaxWaitMs, int nCode) {
    QElapsedTimer elapsed;
    elapsed.start();
    if (!bDone()) {
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (bDone() || elapsed.elapsed() >= nMaxWaitMs) loop.quit();
        });
        check.start(20);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    ExitProcess(nCode);
}

void Sleep(unsigned nMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
}
