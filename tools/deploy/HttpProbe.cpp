/*
 * Sends one HTTP request at a time and waits for it in a local event loop, so that callers get a
 * plain return value. Inside CHttpProbe::Fetch the reply's signals fill the answer and may end the
 * exchange early, on a timeout, an oversized body or an unwanted status; after the loop the
 * status, headers and error are read off the reply. An HTTP error status is left in nStatus and a
 * network error in strError, and DescribeFailure words either. Qt's application object must exist
 * before Fetch is called.
 */
#include "tools/deploy/HttpProbe.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {
constexpr int kMaxRedirects = 5;
}  // namespace

CHttpProbe::CHttpProbe(const QString& strUserAgent) : m_strUserAgent(strUserAgent) {
    // Redirects are followed unless they lead from https to http.
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpAnswer CHttpProbe::Fetch(const HttpAsk& ask) {
    HttpAnswer answer;
    QNetworkRequest request(ask.url);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_strUserAgent);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // An answer from a cache would say nothing about the live server.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(ask.nTimeoutMs);
    if (!ask.range.isEmpty()) request.setRawHeader("Range", ask.range);
    // head() and get() by name: Qt waits for no body after a HEAD only when it knows it is one.
    QNetworkReply* reply = ask.method == "HEAD" ? m_network.head(request) : m_network.get(request);

    QEventLoop loop;
    // The transfer timeout above ends a silent connection; this timer also ends one that keeps
    // sending a few bytes at a time.
    QTimer deadline;
    deadline.setSingleShot(true);
    bool bStopped = false;  // ended here on purpose: the answer is what arrived so far
    auto stop = [&] {
        // abort() makes the reply finish with an error of its own, and the flag keeps that one out
        // of strError below.
        bStopped = true;
        reply->abort();
    };
    // With the loop as context object these connections end when Fetch returns; the lambdas hold
    // references to its locals, and the reply lives on until deleteLater() takes effect.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const int nStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A 3xx status has to pass, or no redirect could be followed to its 206.
        if (ask.bBodyOnlyIfPartial && nStatus != 0 && nStatus != 206 && nStatus / 100 != 3) stop();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // Reads at most one byte past the limit, which is enough to prove the body too large: with
        // a limit of 100 and 60 bytes held, up to 41 are read.
        answer.body += reply->read(ask.nMaxBody + 1 - answer.body.size());
        if (answer.body.size() > ask.nMaxBody) {
            answer.body.truncate(ask.nMaxBody);
            answer.bTooLarge = true;
            stop();
        }
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        answer.bTimedOut = true;
        stop();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(ask.nTimeoutMs);
    // A reply that has already finished won't emit finished() again, and the loop would wait for
    // it in vain.
    if (!reply->isFinished()) loop.exec();

    answer.nStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.url = reply->url();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) answer.nContentLength = length.toLongLong();
    answer.contentRange = reply->rawHeader("Content-Range");
    if (!bStopped && reply->error() != QNetworkReply::NoError &&
        reply->error() < QNetworkReply::ContentAccessDenied)  // not an HTTP error status
        answer.strError = reply->errorString();
    // A timeout ends through stop(), so the test above passes it over and its text is set here.
    if (answer.bTimedOut || (answer.nStatus == 0 && answer.strError.isEmpty() && !bStopped))
        answer.strError = reply->errorString();
    reply->deleteLater();
    return answer;
}

QString DescribeFailure(const HttpAnswer& answer) {
    // The timeout is asked first because it fills strError too, with Qt's less telling words.
    if (answer.bTimedOut) return QStringLiteral("no answer within the time allowed");
    if (!answer.strError.isEmpty()) return answer.strError;
    return QStringLiteral("HTTP %1").arg(answer.nStatus);
}
