#include "XServer.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <vector>
#include <QElapsedTimer>
#include <QThread>

bool CXvfb::Start(const QString& xvfbPath, int nTimeoutMs, QSize screen, const QStringList& extraArgs) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const QByteArray path = xvfbPath.toLocal8Bit();
    const QByteArray fd = QByteArray::number(fds[1]);
    const QByteArray geometry = QByteArray::number(screen.width()) + 'x' + QByteArray::number(screen.height()) + "x24";
    // Only the abstract socket, which belongs to the test's own network namespace.
    // This Xvfb takes no lock file, and tests in other namespaces see other
    // abstract sockets, so two of them running at once pick the same number: on
    // the shared /tmp/.X11-unix socket the later one would replace the earlier
    // one's, and clients of either test would reach the other's server.
    QList<QByteArray> args = {"Xvfb", "-displayfd", fd, "-screen", "0", geometry, "-nolisten", "tcp", "-nolisten", "unix"};
    for (const QString& arg : extraArgs) args.append(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid < 0) return false;
    if (m_pid == 0) {
        close(fds[0]);
        execv(path.constData(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number to the pipe once it accepts connections.
    QByteArray number;
    QElapsedTimer timer;
    timer.start();
    while (!number.endsWith('\n') && timer.elapsed() < nTimeoutMs) {
        pollfd pfd{fds[0], POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0) continue;
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, int(n));
    }
    close(fds[0]);
    if (!number.endsWith('\n')) return false;
    m_strDisplay = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    return true;
}

CXvfb::~CXvfb() {
    // A pid of -1 would make kill signal every process it may reach, so an object that started
    // nothing stops here.
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {  // up to 5 s, then no more asking
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
        QThread::msleep(100);
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
}

CXTestPointer::CXTestPointer() {
    m_hX11 = dlopen("libX11.so.6", RTLD_NOW);
    m_hXtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!m_hX11 || !m_hXtst) return;
    auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(m_hX11, "XOpenDisplay"));
    m_pfnSync = reinterpret_cast<int (*)(void*, int)>(dlsym(m_hX11, "XSync"));
    m_pfnClose = reinterpret_cast<int (*)(void*)>(dlsym(m_hX11, "XCloseDisplay"));
    m_pfnMotion = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(dlsym(m_hXtst, "XTestFakeMotionEvent"));
    m_pfnButton = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(m_hXtst, "XTestFakeButtonEvent"));
    // m_pDisplay stays null if a library or symbol is missing; MoveTo and Click need IsReady() to
    // be true.
    if (open && m_pfnSync && m_pfnClose && m_pfnMotion && m_pfnButton) m_pDisplay = open(nullptr);
}

CXTestPointer::~CXTestPointer() {
    // The close function lives in libX11, so the display goes before the libraries.
    if (m_pDisplay) m_pfnClose(m_pDisplay);
    if (m_hXtst) dlclose(m_hXtst);
    if (m_hX11) dlclose(m_hX11);
}

void CXTestPointer::MoveTo(int x, int y) {
    m_pfnMotion(m_pDisplay, -1, x, y, 0);
    // XSync returns once the server has handled the motion; the 0 keeps events already queued.
    m_pfnSync(m_pDisplay, 0);
}

void CXTestPointer::Click(int x, int y) {
    MoveTo(x, y);
    m_pfnButton(m_pDisplay, 1, 1, 0);
    m_pfnButton(m_pDisplay, 1, 0, 0);
    m_pfnSync(m_pDisplay, 0);
}
