// An ordinary user may not bind ports below 1024: the engine then listens on a
// port the system chooses, and announces that port to the tracker. The engine
// runs as its own process under another user (or, inside a user namespace,
// without the capability to bind low ports); this test plays the tracker.
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "tools/deploy/Deployment.h"

namespace {

// Records the request line of every announce and answers with no peers.
class AnnounceRecorder : public QObject {
public:
    QStringList requests;

    bool Listen() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_partial[s] += s->readAll();
                    if (!m_partial[s].contains("\r\n\r\n")) return;
                    requests << QString::fromLatin1(m_partial[s].left(m_partial[s].indexOf("\r\n")));
                    s->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"
                             "d8:intervali1800e5:peers0:e");
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 6969);
    }

private:
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_partial;
};

// Root of the initial user namespace (ids map to themselves).
bool IsRealRoot() {
    QFile f(QStringLiteral("/proc/self/uid_map"));
    return geteuid() == 0 && f.open(QIODevice::ReadOnly) &&
           QString::fromLatin1(f.readAll()).simplified().startsWith(QLatin1String("0 0 "));
}

bool OpenToAll(const QString& path) { return chmod(QFile::encodeName(path).constData(), 0777) == 0; }

// As real root: become nobody. As root of a user namespace (no other user exists
// there): keep the id but lose the rights to bind low ports and to pass over file
// modes.
QStringList DropPrivileges() {
    return IsRealRoot() ? QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"}
                        : QStringList{"--bounding-set=-net_bind_service,-dac_override",
                                      "--inh-caps=-net_bind_service,-dac_override"};
}

// The deployment's metainfo files, readable by everyone.
bool MakeTorrents(const QString& torrents) {
    std::string strError;
    if (!QDir().mkpath(torrents) || !OpenToAll(torrents) ||
        !WriteMetainfoFiles(torrents.toStdString(), DeployScale::Tiny, "http://127.0.0.1:6969/announce",
                            "http://127.0.0.1:8080/", &strError))
        return false;
    for (const QString& f : QDir(torrents).entryList(QDir::Files))
        QFile::setPermissions(torrents + "/" + f,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

}  // namespace

class UnprivilegedTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listensOnASystemPortAndAnnouncesIt() {
        QTemporaryDir dir;
        QVERIFY(OpenToAll(dir.path()));
        const QString torrents = dir.path() + "/torrents";
        const QString folder = dir.path() + "/download";
        QVERIFY(QDir().mkpath(folder) && OpenToAll(folder));
        QVERIFY(MakeTorrents(torrents));

        AnnounceRecorder tracker;
        QVERIFY(tracker.Listen());

        const QStringList drop = DropPrivileges();
        QProcess probe;
        probe.setWorkingDirectory(folder);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start("setpriv", drop + QStringList{qEnvironmentVariable("ZQ3_ENGINE_PROBE"), "--torrents",
                                                  torrents, "--folder", folder, "--start"});
        QVERIFY(probe.waitForStarted(5000));
        auto stop = qScopeGuard([&] {
            probe.kill();
            probe.waitForFinished(5000);
        });

        // The engine reports the port it listens on.
        QString output;
        int nPort = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                output += QString::fromUtf8(probe.readAllStandardOutput());
                const QRegularExpressionMatch m =
                    QRegularExpression("LISTENING\\t(\\d+)").match(output);
                if (m.hasMatch()) nPort = m.captured(1).toInt();
                return nPort != 0;
            }(),
            15000);
        QVERIFY2(nPort > 1023, qPrintable(output));
        QTcpSocket peer;
        peer.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), quint16(nPort));
        QVERIFY(peer.waitForConnected(3000));

        // Start adds the first torrent, which announces that port.
        const QString want = QStringLiteral("&port=%1&").arg(nPort);
        auto announced = [&] {
            return std::any_of(tracker.requests.begin(), tracker.requests.end(), [&](const QString& r) {
                return r.startsWith("GET /announce?") && r.contains(want);
            });
        };
        (void)QTest::qWaitFor(announced, 20000);
        output += QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(announced(), qPrintable(output + "\n" + tracker.requests.join('\n')));
        output += QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(output.contains("TIP\t启动成功"), qPrintable(output));
    }

    // A folder this user may not write, chosen in the browser or remembered and
    // accepted: the message says so at once, the download does not start, and
    // the settings file keeps what it had.
    void unwritableFolder_data() {
        QTest::addColumn<bool>("remembered");
        QTest::newRow("chosen in the browser") << false;
        QTest::newRow("remembered and accepted") << true;
    }
    void unwritableFolder() {
        QFETCH(bool, remembered);
        QTemporaryDir dir;
        QVERIFY(OpenToAll(dir.path()));
        const QString torrents = dir.path() + "/torrents";
        const QString run = dir.path() + "/run";
        const QString locked = dir.path() + "/locked";
        QVERIFY(MakeTorrents(torrents));
        QVERIFY(QDir().mkpath(run) && OpenToAll(run));
        QVERIFY(QDir().mkpath(locked));
        QVERIFY(chmod(QFile::encodeName(locked).constData(), 0555) == 0);
        const QByteArray ini =
            remembered ? "[DOWNLOADER]\r\nLAST_SAVE_PATH=" + QFile::encodeName(locked) + "/\r\n" : QByteArray();
        if (remembered) {
            QFile f(run + "/ZQ3Downloader.ini");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
            f.close();
            QVERIFY(OpenToAll(run + "/ZQ3Downloader.ini"));
        }
        QProcess probe;
        probe.setWorkingDirectory(run);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{qEnvironmentVariable("ZQ3_ENGINE_PROBE"), "--torrents", torrents, "--start"};
        if (!remembered) args << "--folder" << locked;
        probe.start("setpriv", DropPrivileges() + args);
        QVERIFY(probe.waitForStarted(5000));
        auto stop = qScopeGuard([&] {
            probe.kill();
            probe.waitForFinished(5000);
        });
        const QString want = QStringLiteral("Q\t3\t无法使用保存路径“%1/”：没有写入该文件夹的权限。请选择其他文件夹。").arg(locked);
        QString output;
        QElapsedTimer t;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT((output += QString::fromUtf8(probe.readAllStandardOutput())).contains(want),
                                 10000);
        qInfo("the message came %lld ms after the start", t.elapsed());
        QTest::qWait(1500);
        output += QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(!output.contains("TIP\t启动成功"), qPrintable(output));
        QFile f(run + "/ZQ3Downloader.ini");
        QCOMPARE(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), ini);
    }
};

QTEST_GUILESS_MAIN(UnprivilegedTest)
#include "tst_unprivileged.moc"
