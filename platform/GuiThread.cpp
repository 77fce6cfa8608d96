#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Calls for the GUI thread travel through this queue under a standard mutex, so
// that every hand-over of data between the threads is a plain lock hand-over; the
// Qt event that wakes the GUI thread carries nothing.
struct GuiCall {
    std::function<void()> fn;
    bool* pDone = nullptr;  // set under g_mutex when a waiting caller may go on
};

std::mutex g_mutex;
std::condition_variable g_doneCv;
std::deque<GuiCall> g_calls;

void RunQueuedCalls() {
    for (;;) {
        GuiCall call;
        {
            std::lock_guard lock(g_mutex);
            if (g_calls.empty()) return;
            call = std::move(g_calls.front());
            g_calls.pop_front();
        }
        call.fn();
        if (call.pDone) {
            std::lock_guard lock(g_mutex);
            *call.pDone = true;
            g_doneCv.notify_all();
        }
    }
}

void Enqueue(GuiCall call) {
    {
        std::lock_guard lock(g_mutex);
        g_calls.push_back(std::move(call));
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), &RunQueuedCalls, Qt::QueuedConnection);
}

bool IsGuiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

void SendToGuiThread(const std::function<void()>& fn) {
    if (IsGuiThread() || !QCoreApplication::instance()) {
        fn();
        return;
    }
    bool bDone = false;
    Enqueue({fn, &bDone});
    std::unique_lock lock(g_mutex);
    g_doneCv.wait(lock, [&] { return bDone; });
}

void PostToGuiThread(std::function<void()> fn) { Enqueue({std::move(fn), nullptr}); }
