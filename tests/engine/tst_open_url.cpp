// Notification requests against a real nginx on loopback: the call returns at
// once; any status ends the request normally and leaves one request with the agent
// in the access log; unreachable and silent servers end within the bound; the
// event loop keeps turning meanwhile.
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/PageNotifications.h"
#include "tests/engine/LoopbackWaits.h"

class OpenUrlTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_nginx;

    QString AccessLogPath() const { return m_dir.path() + "/access.log"; }

    QStringList AccessLog() const {
        QFile f(AccessLogPath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Starts one request; the flag turns true when it has ended.
    static std::shared_ptr<bool> Request(const QString& url, QObject* context,
                                         int nTimeoutMs = kOpenUrlTimeoutMs) {
        auto done = std::make_shared<bool>(false);
        OpenUrl(url, context, [done] { *done = true; }, nTimeoutMs);
        return done;
    }

    static bool PortOpen(int port) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        return s.waitForConnected(200);
    }

private Q_SLOTS:
    void initTestCase() {
        const QString conf = m_dir.path() + "/nginx.conf";
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral(
                    "daemon off; master_process off; worker_processes 1;\n"
                    "error_log %1/error.log; pid %1/nginx.pid;\n"
                    "events { worker_connections 64; }\n"
                    "http {\n"
                    "  log_format zq3 '$request_method $request_uri $status \"$http_user_agent\"';\n"
                    "  access_log %1/access.log zq3;\n"
                    "  client_body_temp_path %1; proxy_temp_path %1; fastcgi_temp_path %1;\n"
                    "  uwsgi_temp_path %1; scgi_temp_path %1;\n"
                    "  server {\n"
                    "    listen 127.0.0.1:8080;\n"
                    "    location = /download/downloader_start.html { return 200 'started'; }\n"
                    "    location = /download/downloader_success.html { return 200 'done'; }\n"
                    "    location = /missing { return 404; }\n"
                    "    location = /broken { return 500; }\n"
                    "  }\n"
                    "}\n")
                    .arg(m_dir.path())
                    .toUtf8());
        f.close();
        m_nginx.start("nginx", {"-p", m_dir.path(), "-c", conf});
        QVERIFY(m_nginx.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(PortOpen(8080), 10000);
    }
    void cleanupTestCase() {
        m_nginx.kill();
        m_nginx.waitForFinished(5000);
    }

    void anyStatusReturnsAndIsLogged_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("200 start page") << PublisherUrl(kStartPagePath)
            << "GET /download/downloader_start.html 200 \"open url session\"";
        QTest::newRow("200 success page") << PublisherUrl(kSuccessPagePath)
            << "GET /download/downloader_success.html 200 \"open url session\"";
        QTest::newRow("404") << "http://127.0.0.1:8080/missing"
                             << "GET /missing 404 \"open url session\"";
        QTest::newRow("500") << "http://127.0.0.1:8080/broken"
                             << "GET /broken 500 \"open url session\"";
    }
    void anyStatusReturnsAndIsLogged() {
        QFETCH(QString, url);
        QFETCH(QString, logLine);
        const qsizetype before = AccessLog().size();
        QObject context;
        QElapsedTimer t;
        t.start();
        const auto done = Request(url, &context);
        QVERIFY(!*done);
        QVERIFY(t.elapsed() < 500);  // returns at once
        QTRY_VERIFY_WITH_TIMEOUT(*done, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(AccessLog().size(), before + 1, 5000);
        QCOMPARE(AccessLog().last(), logLine);
    }

    void refusedConnectionReturnsAtOnce() {
        QObject context;
        QElapsedTimer t;
        t.start();
        const auto done = Request("http://127.0.0.1:8081/download/downloader_start.html", &context);
        QTRY_VERIFY_WITH_TIMEOUT(*done, 5000);
        QVERIFY(t.elapsed() < 5000);
    }

    void silentServerIsBounded() {
        auto server = ListenWithoutAnswering(8082);
        QVERIFY(server);
        QObject context;
        // The event loop turns while the request waits: a timer keeps ticking.
        int nTicks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++nTicks; });
        ticker.start(50);
        QElapsedTimer t;
        t.start();
        const auto done = Request("http://127.0.0.1:8082/download/downloader_start.html", &context, 1000);
        QTRY_VERIFY_WITH_TIMEOUT(*done, 4000);
        QVERIFY(t.elapsed() >= 900);
        QVERIFY(t.elapsed() < 4000);
        QVERIFY(nTicks >= 10);
        server.reset();
        QCOMPARE(kOpenUrlTimeoutMs, 10000);
    }

    // A request whose asker is gone still goes out, but reports to nobody.
    void goneContextIsNotCalled() {
        const qsizetype before = AccessLog().size();
        auto context = std::make_unique<QObject>();
        const auto done = Request(PublisherUrl(kSuccessPagePath), context.get());
        context.reset();
        QTRY_COMPARE_WITH_TIMEOUT(AccessLog().size(), before + 1, 5000);
        QTest::qWait(200);
        QVERIFY(!*done);
    }
};

QTEST_MAIN(OpenUrlTest)
#include "tst_open_url.moc"
