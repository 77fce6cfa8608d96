#pragma once
// A real nginx on 127.0.0.1:<port> for one test, serving a folder of pages and
// logging each request (method, path, status, agent) to a file the test reads.
// Files under /slow/ are sent at 200 bytes a second: responses that take minutes.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

class CLocalWebServer {
public:
    explicit CLocalWebServer(int nPort = 8080) : m_nPort(nPort) {}
    ~CLocalWebServer() {
        m_nginx.kill();
        m_nginx.waitForFinished(5000);
    }

    QString Root() const { return m_dir.path() + "/www"; }

    // Writes a page under the root (path like "/download_links/index.html").
    void Put(const QString& path, const QByteArray& body) const {
        QDir().mkpath(QFileInfo(Root() + path).path());
        QFile f(Root() + path);
        if (f.open(QIODevice::WriteOnly)) f.write(body);
    }

    bool Start() {
        QDir().mkpath(Root());
        const QString conf = m_dir.path() + "/nginx.conf";
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(QStringLiteral(
                    "daemon off; master_process off; worker_processes 1;\n"
                    "error_log %1/error.log; pid %1/nginx.pid;\n"
                    "events { worker_connections 64; }\n"
                    "http {\n"
                    "  types { text/html html; image/png png; }\n"
                    "  charset utf-8;\n"
                    "  log_format zq3 '$request_method $request_uri $status \"$http_user_agent\"';\n"
                    "  access_log %1/access.log zq3;\n"
                    "  client_body_temp_path %1; proxy_temp_path %1; fastcgi_temp_path %1;\n"
                    "  uwsgi_temp_path %1; scgi_temp_path %1;\n"
                    "  server { listen 127.0.0.1:%2; root %3;\n"
                    "    location /slow/ { limit_rate 200; } }\n"
                    "}\n")
                    .arg(m_dir.path())
                    .arg(m_nPort)
                    .arg(Root())
                    .toUtf8());
        f.close();
        m_nginx.start("nginx", {"-p", m_dir.path(), "-c", conf});
        if (!m_nginx.waitForStarted(5000)) return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(m_nPort));
            if (s.waitForConnected(200)) return true;
            QTest::qWait(50);
        }
        return false;
    }

    QStringList AccessLog() const {
        QFile f(m_dir.path() + "/access.log");
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // nginx logs a request only after its last byte has gone out, so the client
    // may be done with a page before its line is written: the count is read until
    // it holds still for 100 ms (at most 2 s).
    int Count(const QString& path) const {
        auto read = [&] {
            int n = 0;
            for (const QString& line : AccessLog()) n += line.startsWith("GET " + path + " ");
            return n;
        };
        int n = read();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 2000) {
            QTest::qWait(100);
            const int again = read();
            if (again == n) break;
            n = again;
        }
        return n;
    }

private:
    int m_nPort;
    QTemporaryDir m_dir;
    QProcess m_nginx;
};
