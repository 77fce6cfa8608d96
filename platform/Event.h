#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

// An auto-reset event: Set wakes one waiter (or the next one to wait), and the
// event resets itself as that wait returns.
class CAutoResetEvent {
public:
    void Set() {
        {
            std::lock_guard lock(m_mutex);
            m_bSignalled = true;
        }
        m_cv.notify_one();
    }
    void Reset() {
        std::lock_guard lock(m_mutex);
        m_bSignalled = false;
    }
    // True when the event was signalled, false on time-out.
    bool Wait(unsigned nMilliseconds) {
        std::unique_lock lock(m_mutex);
        const bool bSignalled = m_cv.wait_for(lock, std::chrono::milliseconds(nMilliseconds),
                                              [this] { return m_bSignalled; });
        m_bSignalled = false;
        return bSignalled;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bSignalled = false;
};
