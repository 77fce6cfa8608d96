// Notification requests against a real nginx on loopback: the call returns at
// once; any status ends the request normally and leaves one request with the agent
// in the access log; unreachable and silent servers end within the bound; the
// event loop keeps turning meanwhile. nginx runs with open_url_nginx.conf: started
// by the test on Linux, by open_url_server.sh around the test under Wine.
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/PageNotifications.h"
#include "tests/engine/LoopbackWaits.h"

class OpenUrlTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_serverDir;  // where nginx keeps its log
    QProcess m_nginx;

    QString AccessLogPath() const { return m_serverDir + "/access.log"; }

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
#ifdef _WIN32
        m_serverDir = qEnvironmentVariable("ZQ3_TEST_WEB_DIR");
        QVERIFY2(!m_serverDir.isEmpty(), "nginx is started around the test: tests/engine/open_url_server.sh");
#else
        m_serverDir = m_dir.path();
        QFile source(qEnvironmentVariable("ZQ3_SOURCE_DIR") + "/tests/engine/open_url_nginx.conf");
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QString conf = m_dir.path() + "/nginx.conf";
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(source.readAll().replace("@DIR@", QFile::encodeName(m_dir.path())));
        f.close();
        m_nginx.start("nginx", {"-p", m_dir.path(), "-c", conf});
        QVERIFY(m_nginx.waitForStarted(5000));
#endif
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
