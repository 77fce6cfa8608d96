/*
 * Carries one-line text commands over a Unix stream socket, one command per connection.
 * SendCommand writes a line and reads until the other end closes; ServeControl accepts connections
 * on a detached thread, and Serve passes each line to the handler, then sends its answer back. The
 * closing of the connection marks the end of the answer, so no length is sent.
 */
#include "tools/faultfs/Control.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// A command is one short line; anything longer is not one.
constexpr std::size_t kMaxLine = 4096;

bool Address(const std::string& strPath, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // One byte must stay free for the terminating zero that the memset left: with a 108-byte
    // sun_path, 107 characters fit and 108 are refused.
    if (strPath.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, strPath.c_str(), strPath.size());
    return true;
}

bool SendAll(int fd, const std::string& data) {
    std::size_t nDone = 0;
    while (nDone < data.size()) {
        // MSG_NOSIGNAL turns a peer that has hung up into an error return; otherwise SIGPIPE would
        // by default end the process.
        const ssize_t n = send(fd, data.data() + nDone, data.size() - nDone, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        nDone += std::size_t(n);
    }
    return true;
}

void Serve(int fd, const std::function<std::string(const std::string&)>& handler) {
    std::string line;
    char c = 0;
    while (line.size() < kMaxLine) {
        const ssize_t n = recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line.push_back(c);
    }
    SendAll(fd, handler(line));
    close(fd);
}

}  // namespace

bool ServeControl(const std::string& strPath, std::function<std::string(const std::string&)> handler,
                  std::string& strError) {
    sockaddr_un addr {};
    if (!Address(strPath, addr)) {
        strError = "control socket path too long";
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A socket file left by an earlier run would make bind fail with EADDRINUSE.
    unlink(strPath.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        strError = std::string("control socket: ") + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    std::thread([fd, handler = std::move(handler)] {
        for (;;) {
            const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            // Connections run side by side, so the handler must bear concurrent calls, and
            // whatever it refers to must outlive these detached threads.
            std::thread(Serve, client, handler).detach();
        }
    }).detach();
    return true;
}

bool SendCommand(const std::string& strPath, const std::string& strLine, std::string& strReply) {
    sockaddr_un addr {};
    if (!Address(strPath, addr)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !SendAll(fd, strLine + "\n")) {
        close(fd);
        return false;
    }
    strReply.clear();
    char buf[4096];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        strReply.append(buf, std::size_t(n));
    }
    close(fd);
    return true;
}
