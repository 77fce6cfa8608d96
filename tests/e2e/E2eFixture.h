#pragma once
// What the end-to-end tests share: the application run as its own process with a
// scripted user (harness.cpp), and a fixture with the tiny deployment, the local
// swarm (tools/swarm) and the checks of a download that ran to its end.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <optional>

#include "tests/TestFiles.h"

inline const QStringList kFiles = {"ZQ3_Full_Setup-1.bin", "ZQ3_Full_Setup-2.bin",
                                   "ZQ3_Full_Setup-3.bin", "ZQ3_Full_Setup-4.bin",
                                   "ZQ3_Full_Setup.exe"};
inline const QString kInstallQuestion = QStringLiteral("Q\t安装提示\t下载已经完成，是否立即安装？");


// A file written in parts holds only bytes of the source where it holds data:
// every byte that is not zero (a hole reads as zeros) is the source's byte.
inline bool PartialFileIntact(const QByteArray& part, const QByteArray& source) {
    if (part.size() > source.size()) return false;
    for (qsizetype i = 0; i < part.size(); ++i)
        if (part[i] != 0 && part[i] != source[i]) return false;
    return true;
}

// One run of the application, with its output lines collected as they come.
// Waiting keeps this test's event loop turning, so that services the test runs
// itself (a private D-Bus's test-made desktop) answer the application meanwhile.
class AppRun {
public:
    AppRun(const QString& cwd, const QStringList& args,
           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        m_proc.setWorkingDirectory(cwd);
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(qEnvironmentVariable("ZQ3_E2E_APP"), args);
        m_proc.waitForStarted(5000);
    }
    ~AppRun() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }

    void Send(const QString& cmd) { m_proc.write((cmd + "\n").toUtf8()); }

    // Waits (at most ms) for a line starting with `prefix`; returns it.
    std::optional<QString> WaitLine(const QString& prefix, int ms = 60000,
                                    const std::function<void()>& onPoll = {}) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            Collect();
            for (; m_next < m_lines.size(); ++m_next)
                if (m_lines[m_next].startsWith(prefix)) return m_lines[m_next++];
            if (t.elapsed() > ms || m_proc.state() == QProcess::NotRunning) return std::nullopt;
            QTest::qWait(20);
            if (onPoll) onPoll();
        }
    }

    // Waits for the process to end; its exit code, -1 after ms, -2 when it crashed.
    int WaitExit(int ms = 15000) {
        QElapsedTimer t;
        t.start();
        while (m_proc.state() != QProcess::NotRunning && t.elapsed() < ms) QTest::qWait(20);
        if (m_proc.state() != QProcess::NotRunning) return -1;
        Collect();
        return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -2;
    }

    bool Exited() { return m_proc.state() == QProcess::NotRunning; }
    void Terminate() { m_proc.terminate(); }  // SIGTERM
    void Kill() { m_proc.kill(); }            // SIGKILL
    qint64 Pid() const { return m_proc.processId(); }

    const QStringList& Lines() {
        Collect();
        return m_lines;
    }
    int Count(const QString& line) { return Lines().count(line); }
    // The last n lines, for a failure's message.
    QString Tail(int n = 15) {
        Collect();
        return m_lines.mid(std::max<qsizetype>(0, m_lines.size() - n)).join('\n');
    }

private:
    void Collect() {
        m_partial += QString::fromUtf8(m_proc.readAllStandardOutput());
        qsizetype nl;
        while ((nl = m_partial.indexOf('\n')) >= 0) {
            m_lines << m_partial.left(nl);
            m_partial.remove(0, nl + 1);
        }
    }
    QProcess m_proc;
    QStringList m_lines;
    QString m_partial;
    qsizetype m_next = 0;
};

// Runs a checking helper and leaves the test function when it failed.
#define CHECKED(call)                                \
    do {                                             \
        call;                                        \
        if (QTest::currentTestFailed()) return;      \
    } while (false)

// The tiny deployment (payload and metainfo files) made once per test program,
// the local swarm, and the checks shared by the tests. Init from initTestCase.
class CE2eFixture : public QObject {
protected:
    void Init() {
        m_source = m_root.path() + "/source";
        m_torrents = m_root.path() + "/torrents";
        m_state = m_root.path() + "/swarm";
        const QString deploy = qEnvironmentVariable("ZQ3_DEPLOY");
        QCOMPARE(QProcess::execute(deploy, {"payload", "--out", m_source, "--scale", "tiny"}), 0);
        QCOMPARE(QProcess::execute(deploy, {"metainfo", "--out", m_torrents, "--scale", "tiny"}), 0);
    }

    QTemporaryDir m_root;
    QString m_source, m_torrents, m_state;
    int m_nRun = 0;

    QString Swarm() const { return qEnvironmentVariable("ZQ3_SOURCE_DIR") + "/tools/swarm/swarm.sh"; }

    bool StartSwarm(const QStringList& options) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start("bash", QStringList{Swarm(), "start", "--state", m_state, "--payload", m_source,
                                    "--torrents", m_torrents} + options);
        // The script's own steps are bounded; this only catches a hung script, and
        // a loaded machine (the sanitizer run) needs more than a minute to start it.
        return p.waitForFinished(180000) && p.exitCode() == 0;
    }
    // The swarm's sources stop sending (and go on): what a client has then stays.
    bool HoldSwarm(bool bHold) {
        return QProcess::execute("bash", {Swarm(), bHold ? "hold" : "release", "--state", m_state}) == 0;
    }
    void StopSwarm() {
        QProcess p;
        p.start("bash", {Swarm(), "stop", "--state", m_state});
        p.waitForFinished(30000);
    }
    QStringList AccessLog() const {
        return QString::fromUtf8(ReadFile(m_state + "/nginx/access.log")).split('\n', Qt::SkipEmptyParts);
    }
    int AccessCount(const QString& path) const {
        int n = 0;
        for (const QString& line : AccessLog()) n += line.startsWith("GET " + path + " ");
        return n;
    }

    // A fresh working folder (settings and log live there) and download folder.
    QString NewRunDir() {
        const QString dir = m_root.path() + QStringLiteral("/run%1").arg(++m_nRun);
        QDir().mkpath(dir + "/下载");
        return dir;
    }
    QStringList Args(const QString& runDir, const QStringList& more = {}) const {
        return QStringList{"--torrents", m_torrents, "--folder", runDir + "/下载"} + more;
    }
    void VerifyFilesIdentical(const QString& folder) {
        for (const QString& name : kFiles)
            QVERIFY2(ReadFile(folder + "/" + name) == ReadFile(m_source + "/" + name), qPrintable(name));
    }

    // From Start to the install question.
    void RunToInstallQuestion(AppRun& app, const QString& folder) {
        QVERIFY2(app.WaitLine("STATUS\t下载状态：下载完成", 90000), qPrintable(app.Tail(12)));
        QVERIFY(app.WaitLine("PAUSED\t1", 10000));  // before the question is asked
        QVERIFY(app.WaitLine(kInstallQuestion, 10000));
        QVERIFY(app.Lines().contains("TIP\t下载完成，保存路径：" + folder + "/"));
        VerifyFilesIdentical(folder);
    }

    void VerifyLaunched(AppRun& app, const QString& runDir, int nLaunches = 1, int nQuestions = 1) {
        const QString setup = runDir + "/下载/ZQ3_Full_Setup.exe";
        QVERIFY2(app.WaitLine("OPEN\t" + setup, 10000), qPrintable(app.Tail(20)));
        QCOMPARE(app.WaitExit(), 0);
        QByteArray expected;
        for (int i = 0; i < nLaunches; ++i)
            expected += "====> Install command: \r\n" + setup.toUtf8() + "\r\n";
        QCOMPARE(ReadFile(runDir + "/ZQ3Downloader.log"), expected);
        QCOMPARE(app.Count(kInstallQuestion), nQuestions);
    }
};
