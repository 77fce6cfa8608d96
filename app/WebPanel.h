#pragma once
#include <QHash>
#include <QNetworkAccessManager>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

class QNetworkReply;

// The links page of the publisher's web server ("http://<host>/download_links/"),
// "http://" + the host of the build.
QUrl LinksPageUrl();

// The web panel: a thin strip of the main window showing a remote page of links.
// Pages are fetched over HTTP and shown without border or scroll bars, over the
// window's skin (the panel itself draws no background, its own text is light); a
// followed link loads in place, a link aimed at another window opens in the
// desktop's browser; only web addresses are followed. From the first completed
// navigation on, the mouse is filtered so that the page behaves as a plain strip
// of links: moves and right and middle presses and releases do not reach it.
//
// The work per page is bounded whatever the server sends: each request has a
// deadline and a size cap, the markup and its layout are checked against bounds
// before Qt lays it out (WebPanelPage.h), each picture's header is read before it
// is decoded (WebPanelImage.h), each picture is decoded once and handed to the
// document, and the page is laid out again at most once per short interval as
// pictures arrive. A page beyond a bound is refused: it shows the failure text,
// like a page that cannot be loaded.
class CmyDHtml : public QTextBrowser {
    Q_OBJECT
public:
    explicit CmyDHtml(QWidget* pParent);

    // Loads a page into the panel (no retry when it fails).
    void Navigate(const QUrl& url);
    const QUrl& CurrentUrl() const { return m_url; }
    // The mouse filter, once the first navigation has completed.
    QObject* MouseFilter() const { return m_pMouseFilter; }

    // Text shown when a page cannot be loaded or is refused.
    static QString FailureText();

Q_SIGNALS:
    // A navigation has completed, with its page or with the failure text.
    void navigateComplete(const QUrl& url);

protected:
    void OnNavigateComplete();
    QVariant loadResource(int nType, const QUrl& name) override;

private:
    QNetworkReply* Get(const QUrl& url, qint64 nMaxBytes, std::function<void()> onTooLarge);
    void OnPageReply(QNetworkReply* pReply);
    void OnLinkClicked(const QUrl& link);
    QTextDocument* NewDocument();
    QTextDocument* ImportPage();
    void ShowDocument(QTextDocument* pDoc);
    void ShowFailure();
    void StopPage();
    void RefusePage();
    bool AdmitImage(const QUrl& url);
    void FetchImage(const QUrl& url);
    void OnImageBytes(const QUrl& url, const QByteArray& bytes);
    void OnImageSettled(const QUrl& url, bool bShown);
    void OnRelayoutTimer();

    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_pPageReply;
    QList<QNetworkReply*> m_imageReplies;  // under way for the page shown
    QUrl m_url;
    QString m_strHtml;  // the page as shown, links marked
    QObject* m_pMouseFilter = nullptr;
    QPixmap m_placeholder;              // stands for a picture under way or not shown
    QHash<QUrl, QPixmap> m_images;      // the page's pictures, decoded; null while under way or not shown
    qint64 m_nImagePixels = 0;          // decoded for the page so far
    QSet<QUrl> m_importImages;          // asked for while the page was read in (backgrounds), under way
    bool m_bImporting = false;
    bool m_bReimport = false;           // a picture the reading-in asked for has arrived
    bool m_bLayoutDirty = false;        // a picture has arrived since the last layout
    quint64 m_nGeneration = 0;          // counts pages, so that late work for an old one is dropped
    QTimer m_relayout;
};
