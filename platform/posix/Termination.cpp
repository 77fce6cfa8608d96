/*
 * Turns SIGTERM and SIGINT into a call on the Qt event loop: the handler writes a byte into a
 * socket pair, and a notifier on the other end runs the callback.
 */
#include "platform/Termination.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace {

int g_signalPipe[2] = {-1, -1};

// Only writes one byte: the one thing safe to do in a signal handler.
void OnSignal(int) {
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &c, 1);
    errno = saved;
}

}  // namespace

void OnTerminationRequest(QObject* context, std::function<void()> onRequest) {
    if (g_signalPipe[0] < 0 &&
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onRequest = std::move(onRequest)] {
        char buf[64];
        // The socket is non-blocking, so the loop ends once it is empty; signals that piled up
        // give one request.
        while (read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        onRequest();
    });
    // Installed last, when the pair the handler writes to exists.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
