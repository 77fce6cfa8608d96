#pragma once
// The application with a scripted user (tests/e2e/harness.cpp) as its own
// process, whose output lines are collected while this test's event loop keeps
// running, so that the test's own D-Bus services answer it meanwhile.
#include <QProcess>
#include <QtTest>
#include <optional>

class CAppProcess {
public:
    CAppProcess(const QString& cwd, const QStringList& args, const QProcessEnvironment& env) {
        m_proc.setWorkingDirectory(cwd);
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(qEnvironmentVariable("ZQ3_E2E_APP"), args);
        m_proc.waitForStarted(5000);
    }
    ~CAppProcess() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }

    void Send(const QString& cmd) { m_proc.write((cmd + "\n").toUtf8()); }
    void Terminate() { m_proc.terminate(); }

    // Waits (at most ms) for the next line starting with `prefix`.
    std::optional<QString> WaitLine(const QString& prefix, int ms = 60000) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            Collect();
            for (; m_next < m_lines.size(); ++m_next)
                if (m_lines[m_next].startsWith(prefix)) return m_lines[m_next++];
            if (t.elapsed() > ms || m_proc.state() == QProcess::NotRunning) return std::nullopt;
            QTest::qWait(20);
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
