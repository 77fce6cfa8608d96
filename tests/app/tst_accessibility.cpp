// What assistive technology gets from the three windows through Qt's
// accessibility interfaces: names, roles, states and values, the changes it is
// told about, and the keyboard: Tab reaches every button with its focus face,
// Space presses the focused one.
//
// It runs as a screen reader's desktop has it: a real X server (Xvfb), a private
// session bus with the desktop's accessibility bus on it (at-spi2-core), and Qt's
// AT-SPI bridge switched on, so that Qt sends its events as it would to a reader.
#include <signal.h>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/DownloaderDlg.h"
#include "res/Resource.h"
#include "controls/BitmapButtonEx.h"
#include "controls/ProgressCtrlEx.h"
#include "controls/SkinResources.h"
#include "dialogs/ConnInfoDlg.h"
#include "dialogs/ListCtrlCl.h"
#include "dialogs/SetDlg.h"
#include "platform/ModalQuestions.h"
#include "tests/controls-x11/XServer.h"
#include "tests/dialogs/DialogTest.h"

namespace {

// Every accessibility event the program sends, as a screen reader's bridge gets it.
struct SEvent {
    QAccessible::Event type;
    QObject* pObject;
    QVariant value;
};
QList<SEvent> g_events;

void RecordEvent(QAccessibleEvent* e) {
    QVariant value;
    if (e->type() == QAccessible::ValueChanged) value = static_cast<QAccessibleValueChangeEvent*>(e)->value();
    g_events.append({e->type(), e->object(), value});
}

int Count(QAccessible::Event type, QObject* pObject) {
    int n = 0;
    for (const SEvent& e : std::as_const(g_events)) n += e.type == type && e.pObject == pObject;
    return n;
}

QAccessibleInterface* Iface(QObject* pObject) { return QAccessible::queryAccessibleInterface(pObject); }

QImage Face(int nId) { return LoadSkinImage(nId).convertToFormat(QImage::Format_RGB32); }

// Presses Tab where the focus is, up to nMax times, and lists where it goes.
QList<QWidget*> TabThrough(int nMax) {
    QList<QWidget*> visited;
    for (int i = 0; i < nMax; ++i) {
        QWidget* pFocus = QApplication::focusWidget();
        if (!pFocus) break;
        QTest::keyClick(pFocus, Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    return visited;
}

// Presses Tab until pTarget has the focus, at most nMax times.
bool TabTo(QWidget* pTarget, int nMax = 12) {
    for (int i = 0; i < nMax && QApplication::focusWidget() != pTarget; ++i) TabThrough(1);
    return QApplication::focusWidget() == pTarget;
}

// An object on the accessibility bus: the connection that serves it and its path.
struct SAtSpiRef {
    QString strService;
    QDBusObjectPath path;
};
QDBusArgument& operator<<(QDBusArgument& arg, const SAtSpiRef& ref) {
    arg.beginStructure();
    arg << ref.strService << ref.path;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, SAtSpiRef& ref) {
    arg.beginStructure();
    arg >> ref.strService >> ref.path;
    arg.endStructure();
    return arg;
}

}  // namespace

Q_DECLARE_METATYPE(SAtSpiRef)

namespace {

// The reader: a separate process that walks the accessible tree of the
// application named strApp as a screen reader does, over AT-SPI on the
// accessibility bus, and prints one line per object: role, name, description,
// and the current value where the object has one.
int ReadThroughAtSpi(const QString& strApp) {
    qDBusRegisterMetaType<SAtSpiRef>();
    qDBusRegisterMetaType<QList<SAtSpiRef>>();
    const QDBusMessage busAddress = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, 5000);
    if (busAddress.type() != QDBusMessage::ReplyMessage) return 2;
    QDBusConnection a11y =
        QDBusConnection::connectToBus(busAddress.arguments().value(0).toString(), QStringLiteral("a11y"));
    const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
    auto call = [&](const SAtSpiRef& ref, const QString& strInterface, const QString& strMethod,
                    const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(ref.strService, ref.path.path(), strInterface, strMethod);
        m.setArguments(args);
        const QDBusMessage reply = a11y.call(m, QDBus::Block, 5000);
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0) : QVariant();
    };
    auto property = [&](const SAtSpiRef& ref, const QString& strInterface, const QString& strName) {
        return qvariant_cast<QDBusVariant>(
                   call(ref, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                        {strInterface, strName}))
            .variant();
    };
    auto children = [&](const SAtSpiRef& ref) {
        const QVariant reply = call(ref, kAccessible, QStringLiteral("GetChildren"));
        return reply.isValid() ? qdbus_cast<QList<SAtSpiRef>>(reply.value<QDBusArgument>()) : QList<SAtSpiRef>();
    };
    const SAtSpiRef root{QStringLiteral("org.a11y.atspi.Registry"), QDBusObjectPath("/org/a11y/atspi/accessible/root")};
    for (const SAtSpiRef& app : children(root)) {
        if (property(app, kAccessible, QStringLiteral("Name")).toString() != strApp) continue;
        QList<SAtSpiRef> pending = {app};
        for (int n = 0; !pending.isEmpty() && n < 500; ++n) {
            const SAtSpiRef ref = pending.takeFirst();
            const QVariant value = property(ref, QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue"));
            std::printf("%s|%s|%s|%s\n", qPrintable(call(ref, kAccessible, QStringLiteral("GetRoleName")).toString()),
                        qPrintable(property(ref, kAccessible, QStringLiteral("Name")).toString()),
                        qPrintable(property(ref, kAccessible, QStringLiteral("Description")).toString()),
                        value.isValid() ? qPrintable(QString::number(value.toDouble())) : "");
            pending += children(ref);
        }
        return 0;
    }
    return 3;
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_cwd;
    QStringList m_questions;
    std::unique_ptr<CDownloadEngine> m_pEngine;
    std::unique_ptr<CDownloaderDlg> m_pDlg;

    CBitmapButtonEx* Button(CDialogBase& dlg, int nID) { return qobject_cast<CBitmapButtonEx*>(dlg.GetDlgItem(nID)); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(QDir::setCurrent(m_cwd.path()));
        SetModalHook([this](const ModalRequest& r) {
            m_questions << (r.kind == ModalRequest::FolderBrowser ? "browse " : "box ") + r.text;
            return ModalAnswer{r.kind == ModalRequest::FolderBrowser ? IDCANCEL : IDNO, {}};
        });
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // The bridge has found the accessibility bus: Qt sends its events.
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
        QAccessible::installUpdateHandler(&RecordEvent);
    }
    void cleanupTestCase() {
        QAccessible::installUpdateHandler(nullptr);
        SetModalHook({});
    }
    void init() {
        m_questions.clear();
        m_pEngine = std::make_unique<CDownloadEngine>();
        m_pDlg = std::make_unique<CDownloaderDlg>(*m_pEngine);
        m_pDlg->InitDialog();
        g_events.clear();
    }
    void cleanup() {
        m_pDlg.reset();
        m_pEngine.reset();
    }

    void mainWindowButtons_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("Start") << 1001 << "开始" << "开始下载";
        QTest::newRow("Setting") << 1002 << "设置" << "设置下载和上传的限速";
        QTest::newRow("Save Path") << 1003 << "保存路径" << "选择保存路径；下载开始后打开保存文件夹";
        QTest::newRow("Connection") << 1004 << "连接信息" << "查看当前下载的连接";
        QTest::newRow("Minimize") << 1005 << "最小化" << "";
        QTest::newRow("Close") << 1006 << "关闭" << "退出下载器";
    }
    void mainWindowButtons() {
        QFETCH(int, id);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QAccessibleInterface* pIface = Iface(m_pDlg->GetDlgItem(id));
        QVERIFY(pIface && pIface->isValid());
        QCOMPARE(pIface->role(), QAccessible::Button);
        QCOMPARE(pIface->text(QAccessible::Name), name);
        QCOMPARE(pIface->text(QAccessible::Description), description);
        QVERIFY(pIface->state().focusable);
        QVERIFY(pIface->actionInterface());
        QVERIFY(pIface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // Part of the window's tree for a reader walking it.
        QCOMPARE(pIface->parent()->object(), m_pDlg.get());
    }

    // The Start button is named after its face, and each change is announced.
    void startButtonFollowsItsFace_data() {
        QTest::addColumn<int>("face");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("pause") << int(CDownloadEngine::FACE_PAUSE) << "暂停" << "暂停下载";
        QTest::newRow("continue") << int(CDownloadEngine::FACE_CONTINUE) << "继续" << "继续下载";
        QTest::newRow("install") << int(CDownloadEngine::FACE_INSTALL) << "安装" << "运行安装程序";
    }
    void startButtonFollowsItsFace() {
        QFETCH(int, face);
        QFETCH(QString, name);
        QFETCH(QString, description);
        CBitmapButtonEx* pStart = m_pDlg->m_btnStart;
        Q_EMIT m_pEngine->startFaceChanged(CDownloadEngine::StartFace(face));
        QCOMPARE(Iface(pStart)->text(QAccessible::Name), name);
        QCOMPARE(Iface(pStart)->text(QAccessible::Description), description);
        QCOMPARE(Count(QAccessible::NameChanged, pStart), 1);
        QCOMPARE(Count(QAccessible::DescriptionChanged, pStart), 1);
        // The same face again says nothing new.
        Q_EMIT m_pEngine->startFaceChanged(CDownloadEngine::StartFace(face));
        QCOMPARE(Count(QAccessible::NameChanged, pStart), 1);
        Q_EMIT m_pEngine->startFaceChanged(CDownloadEngine::FACE_START);
        QCOMPARE(Iface(pStart)->text(QAccessible::Name), QStringLiteral("开始"));
        QCOMPARE(Count(QAccessible::NameChanged, pStart), 2);
    }

    // The two lines are status texts named by what they show; a new text is
    // announced once, a repeated one not again.
    void statusLinesAreAnnounced_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("status line") << IDC_STATIC_STATUS << "下载状态：未开始" << "下载状态：暂停中";
        QTest::newRow("tip line") << IDC_STATIC_TIP << "请点击“开始”按钮，并按提示设置您要保存的路径！"
                                  << "下载完成，保存路径：/home/玩家/R&D <新>/";
    }
    void statusLinesAreAnnounced() {
        QFETCH(int, id);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QWidget* pLine = m_pDlg->GetDlgItem(id);
        QCOMPARE(Iface(pLine)->role(), QAccessible::StatusBar);
        QCOMPARE(Iface(pLine)->text(QAccessible::Name), before);
        if (id == IDC_STATIC_STATUS) Q_EMIT m_pEngine->statusTextChanged(after);
        else Q_EMIT m_pEngine->tipTextChanged(after);
        QCOMPARE(Iface(pLine)->text(QAccessible::Name), after);  // '&' and '<' included
        QCOMPARE(Count(QAccessible::NameChanged, pLine), 1);
        if (id == IDC_STATIC_STATUS) Q_EMIT m_pEngine->statusTextChanged(after);
        else Q_EMIT m_pEngine->tipTextChanged(after);
        QCOMPARE(Count(QAccessible::NameChanged, pLine), 1);
    }

    void progressBarValue() {
        CProgressCtrlEx* pBar = m_pDlg->m_progress;
        m_pDlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get()));
        g_events.clear();
        QAccessibleInterface* pIface = Iface(pBar);
        QCOMPARE(pIface->role(), QAccessible::ProgressBar);
        QCOMPARE(pIface->text(QAccessible::Name), QStringLiteral("下载进度"));
        QAccessibleValueInterface* pValue = pIface->valueInterface();
        QVERIFY(pValue);
        QCOMPARE(pValue->minimumValue().toInt(), 0);
        QCOMPARE(pValue->maximumValue().toInt(), 100);
        QCOMPARE(pValue->currentValue().toInt(), 0);
        Q_EMIT m_pEngine->progressChanged(42);
        QCOMPARE(pValue->currentValue().toInt(), 42);
        QCOMPARE(Count(QAccessible::ValueChanged, pBar), 1);
        QCOMPARE(g_events.last().value.toInt(), 42);
        Q_EMIT m_pEngine->progressChanged(42);  // the monitor's next tick, unchanged
        QCOMPARE(Count(QAccessible::ValueChanged, pBar), 1);
        Q_EMIT m_pEngine->progressChanged(100);
        QCOMPARE(pValue->currentValue().toInt(), 100);
        QCOMPARE(Count(QAccessible::ValueChanged, pBar), 2);
    }

    // The windows are named by their captions.
    void windowTitles() {
        QCOMPARE(Iface(m_pDlg.get())->text(QAccessible::Name), QStringLiteral("ZQ3官方下载器"));
        CSetDlg set(*m_pEngine);
        QCOMPARE(set.windowTitle(), QStringLiteral("限速设置"));
        QCOMPARE(Iface(&set)->text(QAccessible::Name), QStringLiteral("限速设置"));
        CConnInfoDlg conn(*m_pEngine);
        QCOMPARE(conn.windowTitle(), QStringLiteral("连接信息"));
        QCOMPARE(Iface(&conn)->text(QAccessible::Name), QStringLiteral("连接信息"));
    }

    // Tab goes round every button of the main window; the focused one shows its
    // focus face (the lit artwork) and says it has the focus. Space presses it.
    void tabAndSpaceInTheMainWindow() {
        CDownloaderDlg& dlg = *m_pDlg;
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.m_btnMinimize->setFocus();
        const QList<CBitmapButtonEx*> buttons = {dlg.m_btnMinimize, dlg.m_btnClose, dlg.m_btnConnection,
                                                 dlg.m_btnSavePath, dlg.m_btnSetting, dlg.m_btnStart};
        const QList<QWidget*> visited = TabThrough(12);
        for (CBitmapButtonEx* pButton : buttons) QVERIFY2(visited.contains(pButton), qPrintable(pButton->accessibleName()));

        // One round from the first button: each one focused in turn, face and state.
        QVERIFY(TabTo(dlg.m_btnMinimize));
        for (int i = 0; i < buttons.size(); ++i) {
            CBitmapButtonEx* pButton = buttons.at(i);
            QCOMPARE(QApplication::focusWidget(), pButton);
            QVERIFY(Iface(pButton)->state().focused);
            QCOMPARE(Grab(pButton), pButton->m_bmpHover.toImage().convertToFormat(QImage::Format_RGB32));
            QVERIFY(pButton->m_bmpHover.toImage() != pButton->m_bmpNormal.toImage());
            if (i + 1 < buttons.size()) TabThrough(1);
        }
        QVERIFY(Count(QAccessible::Focus, dlg.m_btnStart) >= 1);

        // Space on Save Path before the download: the folder browser.
        QVERIFY(TabTo(dlg.m_btnSavePath));
        QTest::keyClick(dlg.m_btnSavePath, Qt::Key_Space);
        QTRY_COMPARE(m_questions, QStringList{"browse 设置下载保存的路径"});
    }

    // What a screen reader reads of the main window over AT-SPI, from another
    // process, while the download runs at 42 %.
    void readThroughAtSpi() {
        CDownloaderDlg& dlg = *m_pDlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        Q_EMIT m_pEngine->startFaceChanged(CDownloadEngine::FACE_PAUSE);
        Q_EMIT m_pEngine->statusTextChanged(QStringLiteral("下载状态：下载中"));
        Q_EMIT m_pEngine->progressChanged(42);
        QProcess reader;
        QSignalSpy finished(&reader, &QProcess::finished);
        reader.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--atspi-read"), QCoreApplication::applicationName()});
        // The bridge answers on this thread: keep its event loop running.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 30000);
        QCOMPARE(reader.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split('\n');
        const QStringList expected = {
            "dialog|ZQ3官方下载器||",
            "push button|暂停|暂停下载|",
            "push button|设置|设置下载和上传的限速|",
            "push button|保存路径|选择保存路径；下载开始后打开保存文件夹|",
            "push button|连接信息|查看当前下载的连接|",
            "push button|最小化||",
            "push button|关闭|退出下载器|",
            "status bar|下载状态：下载中||",
            "status bar|请点击“开始”按钮，并按提示设置您要保存的路径！||",
            "progress bar|下载进度||42",
        };
        for (const QString& line : expected) QVERIFY2(lines.contains(line), qPrintable(line + "\n--- read:\n" + lines.join('\n')));
    }

    void settingsDialogKeyboardAndNames() {
        CSetDlg dlg(*m_pEngine);
        const int nResult = RunModal(dlg, [&] {
            dlg.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            auto* pDownload = qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_EDIT_DOWNLOAD_LIMIT));
            auto* pUpload = qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_EDIT_UPLOAD_LIMIT));
            for (auto [pEdit, name] : {std::pair{pDownload, QStringLiteral("下载速度")}, {pUpload, QStringLiteral("上传速度")}}) {
                QCOMPARE(Iface(pEdit)->role(), QAccessible::EditableText);
                QCOMPARE(Iface(pEdit)->text(QAccessible::Name), name);
                QVERIFY(Iface(pEdit)->text(QAccessible::Description).contains(QStringLiteral("KB/s")));
                QCOMPARE(Iface(pEdit)->text(QAccessible::Value), QStringLiteral("无限速"));
            }
            // Tab order: each row's edit, its up and down arrows, then the close cross.
            const QList<QPair<int, QString>> order = {
                {IDC_EDIT_DOWNLOAD_LIMIT, "下载速度"}, {IDC_BTN_DOWNLOAD_INC, "下载速度加 5"},
                {IDC_BTN_DOWNLOAD_DEC, "下载速度减 5"}, {IDC_EDIT_UPLOAD_LIMIT, "上传速度"},
                {IDC_BTN_UPLOAD_INC, "上传速度加 5"},   {IDC_BTN_UPLOAD_DEC, "上传速度减 5"},
                {IDC_BTN_SET_CLOSE, "关闭"}};
            pDownload->setFocus();
            for (int i = 0; i < order.size(); ++i) {
                QWidget* pWidget = dlg.GetDlgItem(order.at(i).first);
                QCOMPARE(QApplication::focusWidget(), pWidget);
                QCOMPARE(Iface(pWidget)->text(QAccessible::Name), order.at(i).second);
                if (auto* pButton = qobject_cast<CBitmapButtonEx*>(pWidget))
                    QCOMPARE(Grab(pButton), pButton->m_bmpHover.toImage().convertToFormat(QImage::Format_RGB32));
                if (i + 1 < order.size()) TabThrough(1);
            }
            // Space on the download row's up arrow steps its limit.
            Button(dlg, IDC_BTN_DOWNLOAD_INC)->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QCOMPARE(pDownload->text(), QStringLiteral("10240"));
            // And on the close cross confirms.
            Button(dlg, IDC_BTN_SET_CLOSE)->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        });
        QCOMPARE(nResult, IDOK);
        QCOMPARE(g_nDownloadLimitKB, 10240);
        g_nDownloadLimitKB = 0;
        m_pEngine->SetRateLimits(-1, -1);
    }

    // The peer list through the real view's table interface: its columns are
    // named by the header's titles, its cells read as the rows show them.
    void connectionListAsATable() {
        CConnInfoDlg dlg(*m_pEngine);
        const int nResult = RunModal(dlg, [&] {
            dlg.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            auto* pList = qobject_cast<CListCtrlCl*>(dlg.GetDlgItem(IDC_LIST_PEERS));
            pList->InsertItem(0, QStringLiteral("127.0.0.2:6881"));
            pList->SetItemText(0, 4, QStringLiteral("aria2/1.36.0"));
            pList->InsertItem(1, QStringLiteral("HTTP直接下载"));
            pList->SetItemText(1, 4, QStringLiteral("HTTP Server"));
            QAccessibleInterface* pIface = Iface(pList);
            QCOMPARE(pIface->text(QAccessible::Name), QStringLiteral("连接列表"));
            QAccessibleTableInterface* pTable = pIface->tableInterface();
            QVERIFY(pTable);
            QCOMPARE(pTable->columnCount(), 5);
            const QStringList titles = {"IP", "上传速率", "下载速度", "对方已完成", "客户端"};
            for (int i = 0; i < 5; ++i) QCOMPARE(pTable->columnDescription(i), titles.at(i));
            QTRY_COMPARE(pTable->rowCount(), 2);  // once the view has laid the rows out
            QCOMPARE(pTable->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("127.0.0.2:6881"));
            QCOMPARE(pTable->cellAt(1, 4)->text(QAccessible::Name), QStringLiteral("HTTP Server"));

            // Tab reaches the close button (the hidden cross is left out); Space closes.
            CBitmapButtonEx* pClose = Button(dlg, IDC_BTN_CONN_CLOSE);
            QCOMPARE(Iface(pClose)->text(QAccessible::Name), QStringLiteral("关闭"));
            pList->setFocus();
            const QList<QWidget*> visited = TabThrough(4);
            QVERIFY(visited.contains(pClose));
            QVERIFY(!visited.contains(dlg.GetDlgItem(IDC_BTN_CONN_CLOSE_X)));
            QVERIFY(TabTo(pClose));
            QCOMPARE(Grab(pClose), Face(IDB_BTN_CONN_CLOSE + 1));
            QTest::keyClick(pClose, Qt::Key_Space);
        });
        QCOMPARE(nResult, IDOK);
    }
};

namespace {

// Runs this program again inside dbus-run-session (a private session bus that
// ends with it), on the given X display, with the accessibility bus's socket in
// a private runtime folder; returns its exit status.
int RunInSession(char** argv, const QString& strDisplay, const QString& strRuntimeDir) {
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        setenv("ZQ3_A11Y_SESSION", "1", 1);
        setenv("DISPLAY", strDisplay.toLocal8Bit().constData(), 1);
        setenv("XDG_RUNTIME_DIR", strRuntimeDir.toLocal8Bit().constData(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // As a screen reader's session says it: accessibility on.
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        std::vector<char*> args = {const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        for (char** p = argv; *p; ++p) args.push_back(*p);
        args.push_back(nullptr);
        execvp("dbus-run-session", args.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--atspi-read") == 0) {
        QCoreApplication app(argc, argv);
        return ReadThroughAtSpi(QString::fromLocal8Bit(argv[2]));
    }
    if (!qEnvironmentVariableIsSet("ZQ3_A11Y_SESSION")) {
        CXvfb xvfb;
        if (!xvfb.Start(qEnvironmentVariable("ZQ3_XVFB", QStringLiteral("Xvfb")), 10000)) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        QTemporaryDir runtime;
        if (!runtime.isValid()) return 1;
        return RunInSession(argv, xvfb.Display(), runtime.path());
    }
    // The desktop's accessibility bus, started on the session bus as a desktop
    // session starts it (D-Bus activation); Qt's bridge looks for it at start-up.
    QProcess activate;
    activate.start(QStringLiteral("dbus-send"), {"--session", "--print-reply", "--reply-timeout=10000",
                                                 "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
    if (!activate.waitForFinished(15000) || activate.exitCode() != 0) {
        std::fprintf(stderr, "the accessibility bus did not start\n");
        return 1;
    }
    QApplication app(argc, argv);
    AccessibilityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessibility.moc"
