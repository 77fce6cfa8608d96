// The success notification is sent as the download completes, and the install
// question follows at once; a quick Yes launches the setup program and ends the
// program. The process stays until the request has ended, however the publisher's
// server is slow, and at most for the request's own bound (10 s). The server here
// is the test's own, on the publisher's address, in place of the swarm's nginx.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "tests/e2e/E2eFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// The publisher's pages on 127.0.0.1:8080: the success page answered after
// nDelayMs (negative: never), everything else at once.
class SlowPublisher {
public:
    explicit SlowPublisher(int nDelayMs) : m_nDelayMs(nDelayMs) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(8080);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_fd, 16) != 0) {
            close(m_fd);
            m_fd = -1;
            return;
        }
        m_accepter = std::thread([this] { Accept(); });
    }
    ~SlowPublisher() {
        m_bStop = true;
        if (m_accepter.joinable()) m_accepter.join();
        for (std::thread& t : m_connections) t.join();
        if (m_fd >= 0) close(m_fd);
    }
    bool Listening() const { return m_fd >= 0; }

    std::optional<Clock::time_point> Received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    std::optional<Clock::time_point> Answered() {
        std::lock_guard lock(m_mutex);
        return m_answered;
    }

private:
    void Accept() {
        while (!m_bStop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 100) != 1) continue;
            const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) m_connections.emplace_back([this, fd] { Serve(fd); });
        }
    }
    // Reads the request head (at most 8 KB, 5 s), answers, closes.
    void Serve(int fd) {
        QByteArray head;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!head.contains("\r\n\r\n") && head.size() < 8192 && Clock::now() < deadline && !m_bStop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) != 1) continue;
            char buf[1024];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            head.append(buf, n);
        }
        const bool bSuccess = head.startsWith("GET /download/downloader_success.html ");
        const bool bStart = head.startsWith("GET /download/downloader_start.html ");
        if (bSuccess) {
            std::lock_guard lock(m_mutex);
            m_received = Clock::now();
        }
        if (bSuccess) {
            const auto until = Clock::now() + std::chrono::milliseconds(m_nDelayMs);
            while (!m_bStop && (m_nDelayMs < 0 || Clock::now() < until))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const QByteArray answer = QByteArray(bSuccess || bStart ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        if (!m_bStop && send(fd, answer.constData(), answer.size(), MSG_NOSIGNAL) == answer.size() && bSuccess) {
            std::lock_guard lock(m_mutex);
            m_answered = Clock::now();
        }
        close(fd);
    }

    const int m_nDelayMs;
    int m_fd = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_accepter;
    std::vector<std::thread> m_connections;  // only the accepter adds to it
    std::mutex m_mutex;
    std::optional<Clock::time_point> m_received, m_answered;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

class SuccessRequestTest : public CE2eFixture {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Init(); }
    void cleanup() { StopSwarm(); }

    void exitWaitsForTheRequest_data() {
        QTest::addColumn<int>("delayMs");  // the server's answer to the success page; -1: never
        QTest::newRow("the server answers after 3 s") << 3000;
        QTest::newRow("the server never answers") << -1;
    }
    void exitWaitsForTheRequest() {
        QFETCH(int, delayMs);
        // Peers and the tracker only; the test's server takes the publisher's address.
        QVERIFY(StartSwarm({"--peers", "1", "--no-webseed"}));
        QProcess::execute("bash", {"-c", "kill $(cat '" + m_state + "/nginx/master.pid')"});
        std::unique_ptr<SlowPublisher> server;
        QVERIFY(WaitUntil([&] {
            server = std::make_unique<SlowPublisher>(delayMs);
            return server->Listening();
        }));
        const QString runDir = NewRunDir();
        AppRun app(runDir, Args(runDir, {"--start"}));
        CHECKED(RunToInstallQuestion(app, runDir + "/下载"));
        QVERIFY(app.WaitLine("OPEN\t", 10000));  // Yes: the setup program is launched at once
        QCOMPARE(app.WaitExit(40000), 0);
        const Clock::time_point exited = Clock::now();

        const auto received = server->Received();
        QVERIFY(received);
        if (delayMs >= 0) {
            const auto answered = server->Answered();
            QVERIFY2(answered && *answered <= exited, "the program ended before the server answered");
            qInfo("ended %.1f s after the request came, %.1f s after the answer", Seconds(exited - *received),
                  Seconds(exited - *answered));
        } else {
            const double dWaited = Seconds(exited - *received);
            qInfo("ended %.1f s after the request came", dWaited);
            QVERIFY2(dWaited >= 9.5 && dWaited < 30, qPrintable(QString::number(dWaited)));
        }
    }

private:
    template <class F>
    static bool WaitUntil(F done) {
        for (int i = 0; i < 50; ++i) {
            if (done()) return true;
            QTest::qWait(100);
        }
        return false;
    }
};

QTEST_MAIN(SuccessRequestTest)
#include "tst_success_request.moc"
