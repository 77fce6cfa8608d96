// A publisher's web server over https: the program (engine and window in this
// process) fetches the links page and sends both notifications over TLS to a
// host whose certificate the system trusts; a certificate for another name is
// refused: the panel shows its failure text, no request reaches the server,
// and the download runs as usual. The check tool sees the same.
//
// The certificates are made here with openssl. The test's own certificate
// authority is the only one trusted, and only in this test's mount namespace:
// a folder holding it is mounted over /etc/ssl/certs, where Qt looks.
#include <sys/mount.h>

#include <QApplication>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "app/DownloaderDlg.h"
#include "app/WebPanel.h"
#include "engine/DownloadEngine.h"
#include "engine/DownloadState.h"
#include "engine/PageNotifications.h"
#include "platform/ModalQuestions.h"
#include "platform/Shell.h"
#include "tests/PrivateMounts.h"
#include "tests/TestFiles.h"
#include "tools/deploy/Deployment.h"

namespace {

bool g_bPrivateMounts = false;

bool PortOpen(int port) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    return s.waitForConnected(200);
}

QString Output(QProcess& p) { return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()); }

}  // namespace

class HttpsHostTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_payload, m_torrents, m_state;
    QProcess m_nginx;
    int m_nRun = 0;

    QString Path(const QString& name) const { return m_root.path() + "/" + name; }

    bool OpenSsl(const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(Path("tls"));
        p.start("openssl", args);
        if (p.waitForFinished(30000) && p.exitCode() == 0) return true;
        qWarning() << "openssl" << args << Output(p);
        return false;
    }

    // A server certificate for `name`, signed by the test's authority.
    bool MakeServerCertificate(const QString& file, const QString& name) {
        return WriteFile(Path("tls/" + file + ".ext"), "subjectAltName=DNS:" + name.toUtf8() + "\n") &&
               OpenSsl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", file + ".key", "-out", file + ".csr",
                        "-subj", "/CN=" + name}) &&
               OpenSsl({"x509", "-req", "-in", file + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                        "-CAcreateserial", "-days", "2", "-out", file + ".pem", "-extfile", file + ".ext"});
    }

    bool Swarm(const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start("bash", QStringList{qEnvironmentVariable("ZQ3_SOURCE_DIR") + "/tools/swarm/swarm.sh"} + args);
        return p.waitForFinished(60000) && p.exitCode() == 0;
    }

    QStringList Log(const QString& name) const {
        return QString::fromUtf8(ReadFile(Path("tls/" + name))).split('\n', Qt::SkipEmptyParts);
    }

    // Connections to `port` that ended before any request: the client refused the
    // certificate (with TLS 1.3 after the server's part of the handshake, so
    // nginx sees a client that hangs up; with TLS 1.2 a failed handshake).
    int ConnectionsWithoutRequest(int port) const {
        int n = 0;
        for (const QString& line : Log("error.log"))
            n += (line.contains("client closed connection while") || line.contains("SSL_do_handshake() failed")) &&
                 line.contains(QStringLiteral("server: 127.0.0.1:%1").arg(port));
        return n;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(g_bPrivateMounts, "no mount namespace of the test's own");
        QVERIFY(QDir().mkpath(Path("tls/certs")));
        QVERIFY(OpenSsl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                         "-days", "2", "-subj", "/CN=ZQ3 test authority"}));
        QVERIFY(MakeServerCertificate("localhost", "localhost"));
        QVERIFY(MakeServerCertificate("other", "other.example"));
        QProcess hash;
        hash.start("openssl", {"x509", "-hash", "-noout", "-in", Path("tls/ca.pem")});
        QVERIFY(hash.waitForFinished(10000));
        const QString hashName = QString::fromLatin1(hash.readAllStandardOutput()).trimmed() + ".0";
        QVERIFY(QFile::copy(Path("tls/ca.pem"), Path("tls/certs/" + hashName)));
        QVERIFY2(mount(Path("tls/certs").toUtf8().constData(), "/etc/ssl/certs", nullptr, MS_BIND, nullptr) == 0,
                 strerror(errno));

        // Pages over TLS: 8443 with a certificate for localhost, 8444 with one
        // for another name; each port its own access log.
        const QString www = qEnvironmentVariable("ZQ3_SOURCE_DIR") + "/tools/swarm/www";
        QString servers;
        for (const auto& [port, cert] : {std::pair{8443, "localhost"}, std::pair{8444, "other"}})
            servers += QStringLiteral("  server { listen 127.0.0.1:%1 ssl; root \"%2\"; index index.html;\n"
                                      "    ssl_certificate %3.pem; ssl_certificate_key %3.key;\n"
                                      "    access_log %4/access-%1.log zq3; }\n")
                           .arg(port).arg(www, Path("tls/") + cert, Path("tls"));
        QVERIFY(WriteFile(Path("tls/nginx.conf"),
                          QStringLiteral("daemon off; master_process off; worker_processes 1;\n"
                                         "error_log %1/error.log info; pid %1/nginx.pid;\n"
                                         "events { worker_connections 64; }\n"
                                         "http {\n"
                                         "  types { text/html html; }\n"
                                         "  log_format zq3 '$request_method $request_uri $status \"$http_user_agent\"';\n"
                                         "  client_body_temp_path %1; proxy_temp_path %1; fastcgi_temp_path %1;\n"
                                         "  uwsgi_temp_path %1; scgi_temp_path %1;\n%2}\n")
                              .arg(Path("tls"), servers)
                              .toUtf8()));
        m_nginx.setProcessChannelMode(QProcess::ForwardedChannels);
        m_nginx.start("nginx", {"-p", Path("tls"), "-c", Path("tls/nginx.conf")});
        QVERIFY(m_nginx.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(PortOpen(8443) && PortOpen(8444), 10000);

        // The tiny deployment on the local swarm: tracker, web seed, one peer.
        m_payload = Path("payload");
        m_torrents = Path("torrents");
        m_state = Path("swarm");
        std::string strError;
        QVERIFY2(WritePayloadFiles(m_payload.toStdString(), DeployScale::Tiny, &strError), strError.c_str());
        QVERIFY2(WriteMetainfoFiles(m_torrents.toStdString(), DeployScale::Tiny, "http://127.0.0.1:6969/announce",
                                    "http://127.0.0.1:8080/", &strError),
                 strError.c_str());
        QVERIFY(Swarm({"start", "--state", m_state, "--payload", m_payload, "--torrents", m_torrents, "--peers", "1"}));
    }
    void cleanupTestCase() {
        Swarm({"stop", "--state", m_state});
        m_nginx.kill();
        m_nginx.waitForFinished(5000);
        SetModalHook({});
        SetShellOpenHook({});
    }

    void pagesOverTls_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("a certificate for the host") << 8443 << true;
        QTest::newRow("a certificate for another name") << 8444 << false;
    }
    void pagesOverTls() {
        QFETCH(int, port);
        QFETCH(bool, trusted);
        const QString base = QStringLiteral("https://localhost:%1").arg(port);
        const QString accessLog = QStringLiteral("access-%1.log").arg(port);
        SetPublisherBaseUrl(base);
        const int nClosedBefore = ConnectionsWithoutRequest(port);

        const QString run = Path(QStringLiteral("run%1").arg(++m_nRun)), folder = run + "/下载";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir::setCurrent(run));  // the settings file goes here
        QStringList questions;
        SetModalHook([&](const ModalRequest& r) {
            questions << r.text;
            if (r.kind == ModalRequest::FolderBrowser) return ModalAnswer{IDOK, folder};
            return ModalAnswer{IDNO, {}};  // not now: the install question
        });
        SetShellOpenHook([](const QString&, std::function<void(bool)> done) { done(true); });

        {
            CDownloadEngine engine;
            engine.SetTorrentResource(m_torrents + "/%1.torrent");
            CDownloaderDlg dlg(engine);
            dlg.InitDialog();
            dlg.show();
            QVERIFY(dlg.m_webPanel);
            if (trusted)
                QTRY_VERIFY_WITH_TIMEOUT(dlg.m_webPanel->toPlainText().contains(QStringLiteral("官方网站")), 15000);
            else
                QTRY_COMPARE_WITH_TIMEOUT(dlg.m_webPanel->toPlainText(), CmyDHtml::FailureText(), 15000);

            dlg.OnBnClickedStart();
            QTRY_COMPARE_WITH_TIMEOUT(int(engine.DownloadState()), int(DS_COMPLETE), 90000);
            QTRY_VERIFY_WITH_TIMEOUT(questions.contains(QStringLiteral("下载已经完成，是否立即安装？")), 10000);
            for (const char* name : {"ZQ3_Full_Setup-1.bin", "ZQ3_Full_Setup-2.bin", "ZQ3_Full_Setup-3.bin",
                                     "ZQ3_Full_Setup-4.bin", "ZQ3_Full_Setup.exe"})
                QVERIFY2(ReadFile(folder + "/" + name) == ReadFile(m_payload + "/" + name), name);

            if (trusted) {
                QTRY_VERIFY_WITH_TIMEOUT(
                    Log(accessLog).contains("GET /download/downloader_success.html 200 \"open url session\""), 10000);
                QVERIFY(Log(accessLog).contains("GET /download/downloader_start.html 200 \"open url session\""));
                QVERIFY(Log(accessLog).filter(QRegularExpression("^GET /download_links/ 200 ")).size() == 1);
            } else {
                // The panel, the start and the success request each came and
                // hung up after the server's certificate; none reached the server.
                QTRY_VERIFY_WITH_TIMEOUT(ConnectionsWithoutRequest(port) >= nClosedBefore + 3, 10000);
                QCOMPARE(Log(accessLog), QStringList());
            }
        }
        SetModalHook({});
    }

    // The check tool trusts and refuses alike.
    void checkToolOverTls_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("startPage");
        QTest::newRow("a certificate for the host") << 8443 << "start page             ok      https://localhost:8443/";
        QTest::newRow("a certificate for another name")
            << 8444 << "start page             FAIL    https://localhost:8444/download/downloader_start.html: SSL "
                       "handshake failed: The host name did not match";
    }
    void checkToolOverTls() {
        QFETCH(int, port);
        QFETCH(QString, startPage);
        QProcess tool;
        tool.start(qEnvironmentVariable("ZQ3_DEPLOY"),
                   {"check", "--deployment", m_torrents, "--host", QStringLiteral("https://localhost:%1").arg(port),
                    "--timeout", "30"});
        QVERIFY(tool.waitForFinished(60000));
        const QString out = Output(tool);
        QVERIFY2(out.contains(startPage), qPrintable(out));
        QCOMPARE(tool.exitCode(), port == 8443 ? 0 : 1);
    }
};

int main(int argc, char** argv) {
    g_bPrivateMounts = EnterPrivateMounts();  // before any thread exists
    QApplication app(argc, argv);
    HttpsHostTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_https_host.moc"
