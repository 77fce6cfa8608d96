// One copy per user session: a second real process shows its message and ends,
// the first keeps running, and a new copy starts once the first has ended.
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_sessionA, m_sessionB;

    // Starts a copy in the user session whose runtime folder is `runtimeDir`
    // (empty: the environment does not name one).
    QProcess* StartCopy(const QString& runtimeDir, QStringList args = {}) {
        auto* p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (runtimeDir.isEmpty()) env.remove("XDG_RUNTIME_DIR");
        else env.insert("XDG_RUNTIME_DIR", runtimeDir);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(qEnvironmentVariable("ZQ3_PROBE"), args);
        return p;
    }

    // Reads the copy's output until `marker` appears, it ends, or 20 s pass.
    static QString WaitFor(QProcess* p, const QString& marker) {
        QString out;
        QElapsedTimer timer;
        timer.start();
        while (!out.contains(marker) && timer.elapsed() < 20000) {
            if (p->state() == QProcess::NotRunning) {
                out += QString::fromUtf8(p->readAllStandardOutput());
                break;
            }
            p->waitForReadyRead(200);
            out += QString::fromUtf8(p->readAllStandardOutput());
        }
        return out;
    }

private Q_SLOTS:
    void secondCopyIsRefusedUntilTheFirstEnds() {
        QProcess* first = StartCopy(m_sessionA.path(), {"--stay"});
        QVERIFY(WaitFor(first, "WINDOW").contains("WINDOW"));

        QProcess* second = StartCopy(m_sessionA.path());
        QVERIFY(second->waitForFinished(20000));
        const QString out = QString::fromUtf8(second->readAllStandardOutput());
        QCOMPARE(out, QStringLiteral("QUESTION\tZQ3Downloader\t不能重复开启下载器!\t48\nENDED\n"));
        QCOMPARE(second->exitCode(), 0);

        QCOMPARE(first->state(), QProcess::Running);  // the first copy is left alone
        QVERIFY(first->readAllStandardOutput().isEmpty());

        // Another user session has a marker of its own.
        QProcess* other = StartCopy(m_sessionB.path());
        QVERIFY(WaitFor(other, "WINDOW").startsWith("WINDOW"));
        QVERIFY(other->waitForFinished(10000));

        first->kill();  // however the first ends, the kernel drops its marker
        QVERIFY(first->waitForFinished(10000));
        QProcess* third = StartCopy(m_sessionA.path());
        QVERIFY(WaitFor(third, "WINDOW").startsWith("WINDOW"));
        QVERIFY(third->waitForFinished(10000));
    }

    // The marker is found at the same place whether or not the environment names
    // the user's runtime folder: a copy started without it is refused while one
    // started with it runs.
    void sameMarkerWithAndWithoutRuntimeDir() {
        const QString userRun = QStringLiteral("/run/user/%1").arg(getuid());
        if (!QFileInfo(userRun).isDir() &&
            !(QDir().mkpath(userRun) && chmod(QFile::encodeName(userRun).constData(), 0700) == 0))
            QSKIP("no runtime folder for this user, and none can be made");
        QProcess* first = StartCopy(userRun, {"--stay"});
        QVERIFY(WaitFor(first, "WINDOW").contains("WINDOW"));
        QProcess* second = StartCopy(QString());
        QVERIFY(second->waitForFinished(20000));
        QVERIFY(QString::fromUtf8(second->readAllStandardOutput()).contains("不能重复开启下载器!"));
        first->kill();
        QVERIFY(first->waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
