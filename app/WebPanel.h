#pragma once
#include <QHash>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

class QNetworkReply;

// The links page of the publisher's web server ("http://<host>/download_links/"),
// "http://" + the host of the build.
QUrl LinksPageUrl();

// The web panel: a thin strip of the main window showing a remote page of links.
// Pages are fetched over HTTP and shown without border or scroll bars; a followed
// link loads in place, a link aimed at another window opens in the desktop's
// browser; only web addresses are followed. From the first completed navigation
// on, the mouse is filtered so that the page behaves as a plain strip of links:
// moves and right and middle presses and releases do not reach it.
class CmyDHtml : public QTextBrowser {
    Q_OBJECT
public:
    explicit CmyDHtml(QWidget* pParent);

    // Loads a page into the panel (no retry when it fails).
    void Navigate(const QUrl& url);
    const QUrl& CurrentUrl() const { return m_url; }
    // The mouse filter, once the first navigation has completed.
    QObject* MouseFilter() const { return m_pMouseFilter; }

    // Text shown when a page cannot be loaded.
    static QString FailureText();

Q_SIGNALS:
    // A navigation has completed, with its page or with the failure text.
    void navigateComplete(const QUrl& url);

protected:
    void OnNavigateComplete();
    QVariant loadResource(int nType, const QUrl& name) override;

private:
    void OnPageReply(QNetworkReply* pReply);
    void OnLinkClicked(const QUrl& link);
    void FetchImage(const QUrl& url);

    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_pPageReply;
    QUrl m_url;
    QString m_strHtml;  // the page as shown, links marked
    QObject* m_pMouseFilter = nullptr;
    QHash<QUrl, QByteArray> m_images;  // fetched images, empty while under way or refused
};
