#pragma once
#include <QString>
#include <QUrl>

// Links in the web panel's page that are aimed at another window (a target other
// than the panel itself) are rewritten to this scheme, carrying the absolute
// address, so that a click on them can be told apart from a link followed in place.
inline constexpr char kNewWindowScheme[] = "zq3-new-window";

// The page's HTML with every <a target="..."> aimed at another window rewritten
// as above (relative addresses resolved against `base`). Everything else is left
// as it is.
QString MarkNewWindowLinks(const QString& strHtml, const QUrl& base);

// The address a link aimed at another window carries, or an empty URL for an
// ordinary link.
QUrl NewWindowTarget(const QUrl& link);

// Only web addresses may leave the panel or be followed in it: no local files,
// no programs, no other schemes.
bool IsWebUrl(const QUrl& url);
