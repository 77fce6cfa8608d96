#pragma once
#include <QList>
#include <QString>

// The check of a deployment against the live servers before it ships: for each
// of the five metainfo files its form, its tracker (announce, then withdrawn),
// its web seed (size, range requests, a sample of pieces hashed); then the two
// notification pages and the links page of the publisher's web server. A few
// small requests, one at a time, each bounded, all of them bounded together.

struct CheckRow {
    enum Result { Ok, Failed, Skipped };
    QString strCheck;   // "1051 tracker announce"
    Result result;
    QString strDetail;
};

struct CheckOptions {
    QString strDeploymentDir;
    QString strBaseUrl;            // from ParseHostUrl
    int nRequestTimeoutMs = 10000;
    int nTotalTimeoutMs = 120000;
    int nRandomPieces = 2;         // besides the first and the last piece of each file
    QString strUserAgent;
};

// The publisher's host as the build takes ZQ3_WEB_HOST: host[:port] (plain HTTP),
// http://host[:port] or https://host[:port]; one trailing slash is allowed. Sets
// *pBaseUrl ("https://host:port", no slash) or *pError.
bool ParseHostUrl(const QString& strHost, QString* pBaseUrl, QString* pError);

QList<CheckRow> CheckDeployment(const CheckOptions& options);

// One line per row under a heading, then the verdict line. True when no row failed.
bool FormatCheckReport(const QList<CheckRow>& rows, qint64 nElapsedMs, QString* pText);
