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

// "http://" + the publisher's host (a build setting) + path.
QString PublisherUrl(const char* path);

// One GET of url with the agent "open url session" and the system's proxy
// settings, on the calling (GUI) thread's event loop; returns at once. onDone runs
// once, when the response status has arrived, the request failed, or the bound
// ran out, unless `context` is gone by then. The body is not read; nothing is
// reported and nothing throws.
void OpenUrl(const QString& url, QObject* context, std::function<void()> onDone = {},
             int nTimeoutMs = kOpenUrlTimeoutMs);
