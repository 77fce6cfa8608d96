#pragma once
// The test file system (tools/faultfs) mounted for a test: a backing folder, a
// mount point and a control socket, commands sent over it, and the power cut.
// Needs a private mount namespace (PrivateMounts.h). The mount and its process
// go when the object goes, whatever happened.
#include <sys/mount.h>
#include <sys/prctl.h>

#include <csignal>

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QStringList>
#include <QtTest>

class CFaultMount {
public:
    // The file system over backing at mountpoint (both made when missing), with
    // the options of zq3-faultfs (--disk, --capacity, --peer); false when it
    // does not answer within 10 s.
    bool Start(const QString& backing, const QString& mountpoint, const QStringList& options = {}) {
        m_backing = backing;
        m_mountpoint = mountpoint;
        m_socket = backing + ".ctl";
        QDir().mkpath(backing);
        QDir().mkpath(mountpoint);
        m_proc.setProcessChannelMode(QProcess::ForwardedChannels);
        // Never outlives the test, even one that crashed (it holds the test's output).
        m_proc.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_proc.start(qEnvironmentVariable("ZQ3_FAULTFS"),
                     QStringList{backing, mountpoint, "--control", m_socket} + options);
        if (!m_proc.waitForStarted(5000)) return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            if (Command("status").startsWith("ok")) return true;
            if (m_proc.state() == QProcess::NotRunning) return false;
            QTest::qWait(20);
        }
        return false;
    }
    ~CFaultMount() { Unmount(); }

    // The answer's lines; the last one starts "ok" or "error" ("" when nothing answered).
    QString Command(const QString& line) {
        QLocalSocket socket;
        socket.connectToServer(m_socket);
        if (!socket.waitForConnected(2000)) return QString();
        socket.write((line + "\n").toUtf8());
        QByteArray reply;
        QElapsedTimer t;
        t.start();
        while (socket.state() == QLocalSocket::ConnectedState && t.elapsed() < 60000) {
            socket.waitForReadyRead(100);
            reply += socket.readAll();
        }
        reply += socket.readAll();
        return QString::fromUtf8(reply).trimmed();
    }
    bool Ok(const QString& line) {
        const QStringList lines = Command(line).split('\n');
        return lines.last().startsWith("ok");
    }

    // Power cut: the backing folder holds what was durable. Returns the answer
    // (a line per file: "file PATH live N durable N ...").
    QString Cut() { return Command("cut"); }

    // A number the report gives for a file: "written", "read", "old-read", ...
    qint64 Figure(const QString& relPath, const QString& what) {
        for (const QString& line : Command("report").split('\n')) {
            const QStringList w = line.split(' ');
            if (w.size() < 3 || w[0] != "file" || w[1] != relPath) continue;
            const qsizetype i = w.indexOf(what);
            if (i > 0 && i + 1 < w.size()) return w[i + 1].toLongLong();
        }
        return -1;
    }

    // Unmounts and waits for the process; true when it ended by itself.
    bool Unmount() {
        bool bClean = true;
        const QByteArray mp = QFile::encodeName(m_mountpoint);
        if (!m_mountpoint.isEmpty() && m_proc.state() != QProcess::NotRunning) {
            bClean = umount2(mp.constData(), 0) == 0;
            if (!bClean) umount2(mp.constData(), MNT_DETACH);
            bClean &= m_proc.waitForFinished(10000) && m_proc.exitStatus() == QProcess::NormalExit &&
                      m_proc.exitCode() == 0;
        } else if (!m_mountpoint.isEmpty()) {
            umount2(mp.constData(), MNT_DETACH);  // a file system that ended leaves its mount dead
        }
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
        m_mountpoint.clear();
        return bClean;
    }

    QString Backing() const { return m_backing; }
    QString MountPoint() const { return m_mountpoint; }

private:
    QProcess m_proc;
    QString m_backing, m_mountpoint, m_socket;
};
