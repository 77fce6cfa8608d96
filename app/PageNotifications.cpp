#include "app/PageNotifications.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <mutex>

QString PublisherUrl(const char* path) {
    return QStringLiteral("http://") + QString::fromUtf8(ZQ3_WEB_HOST) + QString::fromUtf8(path);
}

void OpenUrl(const QString& url) { OpenUrl(url, kOpenUrlIdleTimeoutMs, kOpenUrlTotalTimeoutMs); }

void OpenUrl(const QString& url, int nIdleTimeoutMs, int nTotalTimeoutMs) {
    try {
        // Its own manager and event loop, so the call works on any thread and
        // shares nothing with another call.
        static std::once_flag s_proxyOnce;  // a process-wide setting: set it once
        std::call_once(s_proxyOnce, [] { QNetworkProxyFactory::setUseSystemConfiguration(true); });
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kNotifyUserAgent));
        request.setTransferTimeout(nIdleTimeoutMs);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::PreferNetwork);

        QNetworkReply* reply = manager.get(request);
        QEventLoop loop;
        QTimer total;
        total.setSingleShot(true);
        QObject::connect(&total, &QTimer::timeout, &loop, &QEventLoop::quit);
        // The status line is all we wait for; the body is never read.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, &QEventLoop::quit);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        total.start(nTotalTimeoutMs);
        if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
        (void)reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        reply->abort();
        delete reply;
    } catch (...) {
        // A notification that fails is dropped.
    }
}
