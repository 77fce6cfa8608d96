/*
 * Runs registered steps in the order they were added, and ends the process once a condition holds
 * or a time limit has passed.
 */
#include "platform/Process.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <utility>
#include <vector>

namespace {
struct ExitStep {
    int nId;
    std::function<void()> step;
};
std::vector<ExitStep> g_exitSteps;
int g_nLastExitStep = 0;
}  // namespace

int AddExitStep(std::function<void()> step) {
    g_exitSteps.push_back({++g_nLastExitStep, std::move(step)});
    return g_nLastExitStep;
}

void RemoveExitStep(int nId) {
    std::erase_if(g_exitSteps, [nId](const ExitStep& s) { return s.nId == nId; });
}

void RunExitSteps() {
    // Each step runs once, also if a step itself ends the process.
    for (ExitStep& s : std::exchange(g_exitSteps, {})) s.step();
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
        // Checked about every 20 ms, so a 50 ms limit ends near 60; timers and queued calls keep
        // running meanwhile.
        check.start(20);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    ExitProcess(nCode);
}
