#pragma once
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <functional>

#include "engine/PageNotifications.h"

class QTextDocument;

// Bounds on the links page. Qt's rich-text import and layout cost grows with the
// page's size (about a second for 64 KB of hostile markup here) and faster than
// that with the nesting of its elements and tables, and a layout whose extent
// nears 2^23 pixels never ends. A strip of links needs a few hundred bytes; these
// bounds leave room for a publisher's head, style and script, and keep any page
// within a second of work and a few MB. The page's size bound is
// kLinksPageMaxBytes (engine/PageNotifications.h), which the deployment check
// holds a publisher's page to as well.

// The page's text from its bytes: the charset of the Content-Type header, else
// the one the page declares, else UTF-8.
QString DecodePage(const QByteArray& data, const QByteArray& contentType);

// True when the markup keeps within the bounds on nesting (elements at most 64
// deep, tables at most 3) and on table spans, read the way Qt's HTML parser reads
// tags. Linear in the page's length; run before the page is handed to Qt.
bool MarkupWithinBounds(QStringView html);

// The size at which a picture named by the document is laid out when the page
// gives none: the decoded picture's, or empty while there is none.
using ImageSizeLookup = std::function<QSize(const QUrl& name)>;

// True when the laid-out document cannot grow beyond a few million pixels in
// either direction: an upper bound from every length the imported document holds
// (margins, paddings, borders, spacings, line heights, font sizes, pictures),
// taking each character as a line of its own. Run before each layout.
bool LayoutWithinBounds(const QTextDocument& doc, const ImageSizeLookup& imageSize);
