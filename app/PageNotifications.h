#pragma once
#include <QString>

// Pages on the publisher's web server whose request is the notification.
inline constexpr char kStartPagePath[] = "/download/downloader_start.html";
inline constexpr char kSuccessPagePath[] = "/download/downloader_success.html";
inline constexpr char kNotifyUserAgent[] = "open url session";

// Bounds of one notification request.
inline constexpr int kOpenUrlIdleTimeoutMs = 30000;   // connecting, or no data moving
inline constexpr int kOpenUrlTotalTimeoutMs = 60000;  // the whole request

// "http://" + the publisher's host (a build setting) + path.
QString PublisherUrl(const char* path);

// One GET of url with the agent "open url session" and the system's proxy
// settings. Blocks the calling thread (any thread) until the response status has
// arrived, the request failed, or the bounds ran out; the body is not read.
// Reports nothing and never throws.
void OpenUrl(const QString& url);
void OpenUrl(const QString& url, int nIdleTimeoutMs, int nTotalTimeoutMs);
