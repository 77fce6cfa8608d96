// The real folder browser (no answering hook) as the application starts it, in
// a child process of this test: the XDG desktop portal's chooser when the
// desktop offers one (a test-made portal here), Qt's own dialog, in Chinese,
// when none is there or the user chose another platform theme.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <memory>

#include "app/desktop/PlatformTheme.h"
#include "app/desktop/QtTranslations.h"
#include "platform/ModalQuestions.h"
#include "tests/desktop/PrivateBus.h"

namespace {

const QString kTitle = QStringLiteral("设置下载保存的路径");

// The portal's file chooser, version 3 (folders can be chosen): it records the
// request and answers with the folder it was given.
class CFakeFileChooser : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)
public:
    CFakeFileChooser(QDBusConnection bus, const QString& folder) : m_bus(bus), m_folder(folder) {}
    uint version() const { return 3; }
    QStringList m_titles;
    QVariantMap m_options;
public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString&, const QString& title, const QVariantMap& options) {
        m_titles << title;
        m_options = options;
        QString sender = message().service();
        sender.remove(0, 1).replace('.', '_');
        const QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/" +
                             options.value("handle_token").toString();
        // As a portal: the answer comes later, on the request object.
        QTimer::singleShot(300, this, [this, path] {
            QDBusMessage response = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
            response << uint(0)
                     << QVariantMap{{"uris", QStringList{QUrl::fromLocalFile(m_folder).toString()}}};
            m_bus.send(response);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
    QString m_folder;
};

// The child: starts as the application does, opens the browser, and reports.
//   OWN <tab> title <tab> texts of its labels and buttons   (Qt's own dialog; the
//                                                           folder is typed and chosen)
//   RESULT <tab> folder
int RunBrowser(int argc, char* argv[]) {
    const bool bPortalTheme = PreferPortalPlatformTheme();
    QApplication app(argc, argv);
    ForgetPortalPlatformTheme(bPortalTheme);
    LoadQtTranslations();
    const QString typed = qEnvironmentVariable("ZQ3_TYPE_FOLDER");
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            if (!dlg || !dlg->isVisible() || dlg->testAttribute(Qt::WA_DontShowOnScreen)) continue;
            poll.stop();
            QStringList texts;
            for (QLabel* l : dlg->findChildren<QLabel*>()) texts << l->text();
            for (QPushButton* b : dlg->findChildren<QPushButton*>()) texts << b->text();
            std::printf("OWN\t%s\t%s\n", qUtf8Printable(dlg->windowTitle()), qUtf8Printable(texts.join('|')));
            std::fflush(stdout);
            if (auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit")) edit->setText(typed);
            static_cast<QDialog*>(dlg)->accept();  // as the Choose button does
            return;
        }
    });
    poll.start(100);
    // Opened a moment after the start, as by a click: the platform theme has
    // heard from the portal by then.
    QTimer::singleShot(1000, [&] {
        const QString folder = BrowseForFolder(nullptr, kTitle);
        std::printf("RESULT\t%s\n", qUtf8Printable(folder));
        app.quit();
    });
    return app.exec();
}

}  // namespace

class FolderBrowserTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<CPrivateBus> m_bus;

private Q_SLOTS:
    void initTestCase() {
        m_bus = std::make_unique<CPrivateBus>(m_dir.path(), "session");
        QVERIFY(m_bus->Start());
    }

    void desktopChooserOrQtsOwn_data() {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<QString>("userTheme");
        QTest::addColumn<bool>("portalAsked");
        QTest::newRow("portal") << true << QString() << true;
        QTest::newRow("no portal: Qt's own") << false << QString() << false;
        QTest::newRow("user's theme: Qt's own") << true << QStringLiteral("generic") << false;
    }
    void desktopChooserOrQtsOwn() {
        QFETCH(bool, portal);
        QFETCH(QString, userTheme);
        QFETCH(bool, portalAsked);
        const QString chosen = m_dir.path() + "/下载 " + QTest::currentDataTag()[0];
        QVERIFY(QDir().mkpath(chosen));
        QDBusConnection bus = m_bus->Connection();
        CFakeFileChooser chooser(bus, chosen);
        if (portal) {
            QVERIFY(bus.registerObject("/org/freedesktop/portal/desktop", &chooser,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
            QVERIFY(bus.registerService("org.freedesktop.portal.Desktop"));
        }

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZQ3_BROWSER_CHILD", "1");
        env.insert("DBUS_SESSION_BUS_ADDRESS", m_bus->Address());
        env.insert("ZQ3_TYPE_FOLDER", chosen);
        if (userTheme.isEmpty()) env.remove("QT_QPA_PLATFORMTHEME");
        else env.insert("QT_QPA_PLATFORMTHEME", userTheme);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QElapsedTimer t;
        t.start();
        while (child.state() != QProcess::NotRunning && t.elapsed() < 30000) QTest::qWait(20);
        bus.unregisterService("org.freedesktop.portal.Desktop");
        bus.unregisterObject("/org/freedesktop/portal/desktop");
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

        QVERIFY2(lines.contains("RESULT\t" + chosen), qPrintable(lines.join('\n')));
        QCOMPARE(!chooser.m_titles.isEmpty(), portalAsked);
        const QStringList own = lines.filter(QRegularExpression("^OWN\t"));
        if (portalAsked) {
            QCOMPARE(chooser.m_titles, QStringList{kTitle});
            QCOMPARE(chooser.m_options.value("directory").toBool(), true);
            QVERIFY(own.isEmpty());
        } else {
            QCOMPARE(own.size(), 1);
            const QStringList fields = own.first().split('\t');
            QCOMPARE(fields.value(1), kTitle);
            // Qt's own dialog speaks Chinese.
            for (const QString& text : {QStringLiteral("查找范围："), QStringLiteral("目录：")})
                QVERIFY2(fields.value(2).contains(text), qPrintable(fields.value(2)));
        }
    }
};

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsSet("ZQ3_BROWSER_CHILD")) return RunBrowser(argc, argv);
    QApplication app(argc, argv);
    FolderBrowserTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_folder_browser.moc"
