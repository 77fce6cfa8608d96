#pragma once
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

// One bounded HTTP request of the deployment check, waited for in a local event
// loop: a command-line tool asks one thing at a time.
struct HttpAsk {
    QUrl url;
    QByteArray method = "GET";  // GET or HEAD
    QByteArray range;           // e.g. "bytes=0-16383"; empty: no Range header
    qint64 nMaxBody = 64 * 1024;  // more is cut off (bTooLarge)
    bool bBodyOnlyIfPartial = false;  // any answer but 206 ends at its status line
    int nTimeoutMs = 10000;
};

struct HttpAnswer {
    int nStatus = 0;          // 0: no HTTP answer (see strError)
    QString strError;         // the network error, empty when the exchange worked
    QByteArray body;          // at most nMaxBody bytes
    bool bTooLarge = false;   // the body went on past nMaxBody
    bool bTimedOut = false;
    qint64 nContentLength = -1;
    QByteArray contentRange;
    QUrl url;                 // after redirects
};

class CHttpProbe {
public:
    explicit CHttpProbe(const QString& strUserAgent);
    HttpAnswer Fetch(const HttpAsk& ask);

private:
    QNetworkAccessManager m_network;
    QString m_strUserAgent;
};

// "404 Not Found", "connection refused (...)", "timed out after 10 s": one answer in words.
QString DescribeFailure(const HttpAnswer& answer);
