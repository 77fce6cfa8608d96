/*
 * Builds page addresses on a replaceable base and sends GET requests whose answers are not looked
 * at. In OpenUrl three signals, headers received, request finished and timer expired, lead to one
 * shared closure; the first ends the request and the later ones do nothing. The reply and the
 * timer belong to the request's own manager and go with it.
 */
#include "engine/PageNotifications.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {
// Handed out by reference, so the setter's assignment reaches later calls.
QString& BaseUrl() {
    static QString s_strBase = QStringLiteral(ZQ3_WEB_BASE_URL);
    return s_strBase;
}
}  // namespace

QString PublisherBaseUrl() { return BaseUrl(); }

void SetPublisherBaseUrl(const QString& strBaseUrl) { BaseUrl() = strBaseUrl; }

QString PublisherUrl(const char* path) { return BaseUrl() + QString::fromUtf8(path); }

void OpenUrl(const QString& url, QObject* context, std::function<void()> onDone, int nTimeoutMs) {
    static const bool s_bSystemProxy = [] {  // a process-wide setting: set it once
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        return true;
    }();
    (void)s_bSystemProxy;

    // Its own manager, gone with the request: no state is kept between calls.
    auto* manager = new QNetworkAccessManager();
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kNotifyUserAgent));
    request.setTransferTimeout(nTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    QNetworkReply* reply = manager->get(request);
    // The transfer timeout counts only time without progress; this timer bounds the whole request,
    // however slowly bytes trickle in.
    auto* deadline = new QTimer(manager);
    deadline->setSingleShot(true);

    // The status line is all that is waited for; the body is never read.
    auto finish = [manager, reply, guard = QPointer<QObject>(context),
                   onDone = std::move(onDone), bDone = false]() mutable {
        if (bDone) return;
        bDone = true;
        (void)reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // abort makes the reply emit finished; disconnected first, it does not call back into this
        // closure.
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        reply->abort();
        manager->deleteLater();
        if (guard && onDone) onDone();
    };
    // Each connection copies run; the shared pointer gives the copies one bDone, so onDone cannot
    // run twice.
    auto shared = std::make_shared<decltype(finish)>(std::move(finish));
    auto run = [shared] { (*shared)(); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, manager, run);
    QObject::connect(reply, &QNetworkReply::finished, manager, run);
    QObject::connect(deadline, &QTimer::timeout, manager, run);
    deadline->start(nTimeoutMs);
}
