#pragma once
#include <QString>
#include <functional>

class QObject;

// Pages on the publisher's web server whose request is the notification.
inline constexpr char kStartPagePath[] = "/download/downloader_start.html";
inline constexpr char kSuccessPagePath[] = "/download/downloader_success.html";
inline constexpr char kNotifyUserAgent[] = "open url session";

// Bound of one notification request, from the GET to its end.
inline constexpr int kOpenUrlTimeoutMs = 10000;

// The links page the window's web panel shows, and the most of it the panel takes
// (a larger page is refused; app/WebPanelPage.h says why it is this small).
inline constexpr char kLinksPagePath[] = "/download_links/";
inline constexpr qint64 kLinksPageMaxBytes = 64 * 1024;

// The publisher's web server, "http://host[:port]" or "https://host[:port]" without
// a trailing slash: the build's ZQ3_WEB_HOST (cmake/WebHost.cmake turns it into
// this form) unless SetPublisherBaseUrl replaced it.
QString PublisherBaseUrl();
// Points the notifications and the links page at another server for the rest of
// the process (tests do).
void SetPublisherBaseUrl(const QString& strBaseUrl);
// PublisherBaseUrl() + path.
QString PublisherUrl(const char* path);

// One GET of url with the agent "open url session" and the system's proxy
// settings, on the calling (GUI) thread's event loop; returns at once. onDone runs
// once, when the response status has arrived, the request failed, or the bound
// ran out, unless `context` is gone by then. The body is not read; nothing is
// reported and nothing throws.
void OpenUrl(const QString& url, QObject* context, std::function<void()> onDone = {},
             int nTimeoutMs = kOpenUrlTimeoutMs);
