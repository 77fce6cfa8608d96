// Save folders that cannot take the download, on both paths of the folder
// procedure (chosen in the browser, remembered and accepted): each gives its
// message at once, the settings file is not rewritten with a bad folder, and a
// refused folder is not left behind. Also the folder checks themselves and the
// bytes still missing. On Windows the folders are spelled with '\' by the engine
// (the browser's '/' included) and its limits are MAX_PATH; read-only mounts and
// FIFOs are Linux's.
#ifdef _WIN32
#include <io.h>
#include <windows.h>
// after windows.h
#include <winioctl.h>
#else
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/PrivateMounts.h"
#include "tests/TestFiles.h"
#include <clocale>

#include "engine/DownloadEngine.h"
#include "engine/SaveFolder.h"
#include "tests/engine/EngineTestAccess.h"
#include "tests/TestLocale.h"

using A = CEngineTestAccess;

namespace {

bool g_bPrivateMounts = false;

const PayloadFiles kFiles = {{"a.bin", 300000}, {"b.exe", 5000}};

#ifdef _WIN32
constexpr qsizetype kPathMax = MAX_PATH;
#else
constexpr qsizetype kPathMax = PATH_MAX;
#endif

}  // namespace

class SaveFolderTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

    // A folder of the given kind under the test's root (its name ends with tag).
    QString MakeFolder(const QString& kind, const QString& tag = QString()) {
        const QString base = m_root.path() + "/" + kind + tag;
        if (kind == "plain file") {
            if (!WriteFile(base, "not a folder")) return QString();
            return base;
        }
        if (kind == "under a plain file") {
            if (!WriteFile(base, "not a folder")) return QString();
            return base + "/sub";
        }
        if (kind == "name over the limit") return base + "/" + QString(256, QChar('x'));
        if (kind == "path over the limit") {
            QString path = base;
            while (QFile::encodeName(path).size() < kPathMax) path += "/" + QString(200, QChar('y'));
            return path;
        }
        if (kind == "windows: drive root") return QStringLiteral("C:\\");
        QDir().mkpath(base);
#ifndef _WIN32
        if (kind == "read-only disk" && g_bPrivateMounts) {
            const QByteArray dir = QFile::encodeName(base);
            mount(dir.constData(), dir.constData(), nullptr, MS_BIND, nullptr);
            mount(nullptr, dir.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr);
        }
        if (kind == "payload name is a FIFO") mkfifo(QFile::encodeName(base + "/b.exe").constData(), 0600);
#endif
        if (kind == "payload name taken by a folder") QDir().mkpath(base + "/a.bin");
        if (kind == "payload name is a link") {
            WriteFile(base + ".outside", "the user's own file");
            MakeSymLink(base + ".outside", base + "/a.bin");
        }
        if (kind == "payload name is a dangling link") MakeSymLink(base + ".nowhere", base + "/b.exe");
        if (kind == "payload name is a regular file") WriteFile(base + "/a.bin", "part");
        return base;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        QVERIFY(QDir::setCurrent(m_root.path()));
        QVERIFY(UseTestLocale());
    }
    void cleanupTestCase() { QDir::setCurrent(QDir::tempPath()); }  // Windows keeps its current folder

    // The check, then the making of an accepted folder; the payload names are
    // also checked on their own, as before each torrent is added.
    void folderChecks_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("name");  // the payload name the problem is about
        QTest::newRow("usable") << "usable" << int(FolderProblem::None) << "";
        QTest::newRow("a plain file") << "plain file" << int(FolderProblem::NotAFolder) << "";
        QTest::newRow("under a plain file") << "under a plain file" << int(FolderProblem::NotAFolder) << "";
        QTest::newRow("name over the limit") << "name over the limit" << int(FolderProblem::NameTooLong) << "";
        QTest::newRow("path over the limit") << "path over the limit" << int(FolderProblem::NameTooLong) << "";
#ifdef _WIN32
        QTest::newRow("windows: drive root") << "windows: drive root" << int(FolderProblem::None) << "";
#else
        QTest::newRow("read-only disk") << "read-only disk" << int(FolderProblem::ReadOnly) << "";
#endif
        QTest::newRow("payload name is a regular file")
            << "payload name is a regular file" << int(FolderProblem::None) << "";
        QTest::newRow("payload name taken by a folder")
            << "payload name taken by a folder" << int(FolderProblem::PayloadNotRegular) << "a.bin";
        QTest::newRow("payload name is a link to a file")
            << "payload name is a link" << int(FolderProblem::PayloadIsLink) << "a.bin";
        QTest::newRow("payload name is a dangling link")
            << "payload name is a dangling link" << int(FolderProblem::PayloadIsLink) << "b.exe";
#ifndef _WIN32
        QTest::newRow("payload name is a FIFO")
            << "payload name is a FIFO" << int(FolderProblem::PayloadNotRegular) << "b.exe";
#endif
    }
    void folderChecks() {
        QFETCH(QString, kind);
        QFETCH(int, problem);
        QFETCH(QString, name);
        if (kind == "read-only disk" && !g_bPrivateMounts) QSKIP("no private mount namespace");
        const QString folder = MakeFolder(kind);
        if (kind.contains("link") && !QFileInfo(folder + "/" + name).isSymLink()) QSKIP(kNoSymLinks);
        FolderCheck check = CheckSaveFolderPath(folder, kFiles, false);
        if (check.Ok()) check = MakeSaveFolder(folder);
        QCOMPARE(int(check.problem), problem);
        QCOMPARE(check.strName, name);
        if (problem == int(FolderProblem::None)) QVERIFY(QFileInfo(folder).isDir());
        if (kind.startsWith("payload name")) {
            const FolderCheck names = CheckPayloadNames(folder, kFiles);
            QCOMPARE(int(names.problem), problem);
            QCOMPARE(names.strName, name);
        }
        QVERIFY(QDir(folder).entryList(QStringList{".zq3-write-test*"}, QDir::Hidden | QDir::Files).isEmpty());
        if (kind == "payload name is a link") QCOMPARE(ReadFile(folder + ".outside"), "the user's own file");
        if (kind == "payload name is a dangling link") QVERIFY(!QFileInfo::exists(folder + ".nowhere"));
    }

    void endsWithOneSlash_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
#ifdef _WIN32
        QTest::newRow("windows: drive root stays the root") << "C:\\" << "C:\\";
        QTest::newRow("windows: the browser's drive root") << "D:/" << "D:\\";
        QTest::newRow("windows: the browser's slashes")
            << QStringLiteral("D:/游戏/ZQ3") << QStringLiteral("D:\\游戏\\ZQ3\\");
        QTest::newRow("windows: one added") << "C:\\Games" << "C:\\Games\\";
        QTest::newRow("windows: one kept") << "C:\\Games\\" << "C:\\Games\\";
        QTest::newRow("windows: several become one") << "C:\\Games\\/\\" << "C:\\Games\\";
        QTest::newRow("windows: share root") << "\\\\server\\share" << "\\\\server\\share\\";
#else
        QTest::newRow("root stays the root") << "/" << "/";
        QTest::newRow("roots collapse") << "///" << "/";
        QTest::newRow("one added") << "/data/games" << "/data/games/";
        QTest::newRow("one kept") << "/data/games/" << "/data/games/";
        QTest::newRow("several become one") << "/data/games//" << "/data/games/";
#endif
        QTest::newRow("empty stays empty") << "" << "";
    }
    void endsWithOneSlash() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        EndWithSlash(path);
        QCOMPARE(path, folder);
    }

    // A missing folder passes the check untouched and is made once accepted; a
    // remembered one is reported missing.
    void missingFolderIsMadeOnlyWhenAccepted() {
        const QString folder = m_root.path() + "/new/深/folder";
        QCOMPARE(CheckSaveFolderPath(folder, kFiles, false).problem, FolderProblem::None);
        QCOMPARE(CheckSaveFolderPath(folder, kFiles, true).problem, FolderProblem::Missing);
        QVERIFY(!QFileInfo::exists(m_root.path() + "/new"));
        QCOMPARE(MakeSaveFolder(folder).problem, FolderProblem::None);
        QVERIFY(QFileInfo(folder).isDir());
    }

    // What the folder holds already counts; a file written in parts counts only
    // for what is stored.
    void missingBytes() {
        const QString folder = m_root.path() + "/missing";
        QDir().mkpath(folder);
        QCOMPARE(MissingBytes(folder, kFiles), 305000LL);
        QVERIFY(WriteFile(folder + "/b.exe", QByteArray(5000, 'b')));
        QCOMPARE(MissingBytes(folder, kFiles), 300000LL);
        {
            QFile sparse(folder + "/a.bin");
            QVERIFY(sparse.open(QIODevice::WriteOnly));
#ifdef _WIN32
            // A file is sparse on Windows when asked to be, as the BitTorrent library asks.
            DWORD nReturned = 0;
            DeviceIoControl(reinterpret_cast<HANDLE>(_get_osfhandle(sparse.handle())), FSCTL_SET_SPARSE, nullptr, 0,
                            nullptr, 0, &nReturned, nullptr);
#endif
            QVERIFY(sparse.resize(300000));  // all hole
            sparse.seek(0);
            sparse.write(QByteArray(64 * 1024, 'a'));
        }
        const long long nMissing = MissingBytes(folder, kFiles);
#ifdef _WIN32
        // Wine's GetCompressedFileSizeW gives a file's size, not what is stored of it.
        if (nMissing == 0 && GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
            QSKIP("under Wine a file written in parts counts as whole");
#endif
        QVERIFY2(nMissing <= 300000 - 64 * 1024 && nMissing > 0, qPrintable(QString::number(nMissing)));
    }

    // Both paths of the procedure with an unusable folder: the message, no folder,
    // the settings file untouched.
    void unusableFolders_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<QString>("cause");
        for (bool bRemembered : {false, true}) {
            const char* path = bRemembered ? "remembered" : "browser";
            QTest::addRow("%s: a plain file", path) << "plain file" << bRemembered << "该路径不是文件夹";
            QTest::addRow("%s: name over the limit", path) << "name over the limit" << bRemembered
                                                           << "路径名称过长";
#ifndef _WIN32
            QTest::addRow("%s: read-only disk", path) << "read-only disk" << bRemembered
                                                      << "该文件夹所在的磁盘是只读的";
#endif
            QTest::addRow("%s: too little space", path) << "too little space" << bRemembered << "";
        }
    }
    void unusableFolders() {
        QFETCH(QString, kind);
        QFETCH(bool, remembered);
        QFETCH(QString, cause);
        if (kind == "read-only disk" && !g_bPrivateMounts) QSKIP("no private mount namespace");
        const QString folder = MakeFolder(kind, remembered ? " (remembered)" : " (browsed)");
        const QByteArray ini = "[DOWNLOADER]\r\nLAST_SAVE_PATH=" +
                               (remembered ? QFile::encodeName(folder) : QByteArray("")) + "\r\n";
        QVERIFY(WriteFile("ZQ3Downloader.ini", ini));

        CDownloadEngine engine;
        QuestionRecorder modal(engine);
        modal.nYesNoAnswer = IDYES;                   // continue in the remembered folder
        modal.strBrowseFolder = remembered ? "" : folder;  // a cancel after the message
        A::SetFreeDiskBytes(engine, [&](const QString&) -> long long {
            return kind == "too little space" ? 1000 : -1;
        });
        QElapsedTimer t;
        t.start();
        engine.ChooseSavePath();
        Settle();
        qInfo("the message came within %lld ms", t.elapsed());
        QVERIFY(t.elapsed() < 2000);

        QString shown = folder;
        EndWithSlash(shown);
        const QString warning = cause.isEmpty()
                                    ? QStringLiteral("warn 需要6.70GB空间，当前磁盘空间不足，请保存到其他盘！")
                                    : QStringLiteral("warn 无法使用保存路径“%1”：%2。请选择其他文件夹。").arg(shown, cause);
        const QString browse = QStringLiteral("browse 设置下载保存的路径");
        const QStringList expected =
            remembered ? QStringList{QStringLiteral("ask 上次下载保存路径“%1”，是否继续上次下载？").arg(shown), warning, browse}
                       : QStringList{browse, warning};
        QCOMPARE(modal.log, expected);
        QVERIFY(!engine.IsSavePathReady());
        QVERIFY(engine.SavePath().isEmpty());
        QCOMPARE(ReadFile("ZQ3Downloader.ini"), ini);
    }

    // A folder is made only once it is accepted: one refused for its disk is not
    // left behind, and a remembered one that is gone (its disk not connected) is
    // reported, never made again on another disk.
    void refusedFolderIsNotMade_data() {
        QTest::addColumn<QString>("remembered");  // "@" is the test's folder; empty: none
        QTest::addColumn<int>("yesNo");           // continue in the remembered folder?
        QTest::addColumn<QString>("browsed");     // empty: the browser is cancelled
        QTest::addColumn<long long>("freeBytes");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("folder");      // the folder in question
        QTest::addColumn<bool>("made");
        const QString browse = QStringLiteral("browse 设置下载保存的路径");
        const QString noSpace = QStringLiteral("warn 需要6.70GB空间，当前磁盘空间不足，请保存到其他盘！");
        const QString ask = QStringLiteral("ask 上次下载保存路径“@/media/usb/games/”，是否继续上次下载？");
        const QString gone = QStringLiteral(
            "warn 无法使用保存路径“@/media/usb/games/”：该文件夹不存在（所在的磁盘可能未连接）。请选择其他文件夹。");
        QTest::newRow("chosen, too little room: not made")
            << "" << IDYES << "@/new/深/folder" << 1000LL << QStringList{browse, noSpace} << "@/new" << false;
        QTest::newRow("chosen, room enough: made")
            << "" << IDYES << "@/room/深/folder" << (1LL << 40) << QStringList{browse} << "@/room/深/folder"
            << true;
        QTest::newRow("remembered on a disk gone, accepted: told, then the browser")
            << "@/media/usb/games/" << IDYES << "" << (1LL << 40) << QStringList{ask, gone, browse}
            << "@/media/usb" << false;
        QTest::newRow("remembered on a disk gone, declined, browser cancelled: told")
            << "@/media/usb/games/" << IDNO << "" << (1LL << 40) << QStringList{ask, browse, gone}
            << "@/media/usb" << false;
#ifdef _WIN32
        QTest::newRow("windows: remembered on a drive not there, accepted: told, then the browser")
            << QStringLiteral("Q:\\游戏\\ZQ3\\") << IDYES << "" << (1LL << 40)
            << QStringList{QStringLiteral("ask 上次下载保存路径“Q:\\游戏\\ZQ3\\”，是否继续上次下载？"),
                           QStringLiteral("warn 无法使用保存路径“Q:\\游戏\\ZQ3\\”：该文件夹不存在（所在的磁盘可能未连接）。"
                                          "请选择其他文件夹。"),
                           browse}
            << "Q:\\" << false;
#endif
    }
    void refusedFolderIsNotMade() {
        QFETCH(QString, remembered);
        QFETCH(int, yesNo);
        QFETCH(QString, browsed);
        QFETCH(long long, freeBytes);
        QFETCH(QStringList, log);
        QFETCH(QString, folder);
        QFETCH(bool, made);
        const QString here = m_root.path() + "/" + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(here + "/media"));  // the mount point of the disk that is gone
        auto at = [&](QString text) { return text.replace(QLatin1Char('@'), here); };
        const QByteArray ini = "[DOWNLOADER]\r\nLAST_SAVE_PATH=" + QFile::encodeName(at(remembered)) + "\r\n";
        QVERIFY(WriteFile("ZQ3Downloader.ini", ini));

        CDownloadEngine engine;
        QuestionRecorder modal(engine);
        modal.nYesNoAnswer = yesNo;
        modal.strBrowseFolder = at(browsed);
        A::SetFreeDiskBytes(engine, [&](const QString&) { return freeBytes; });
        engine.ChooseSavePath();
        Settle();
        for (QString& line : log) line = QDir::toNativeSeparators(at(line));  // as the engine spells folders
        QCOMPARE(modal.log, log);
        QCOMPARE(QFileInfo(at(folder)).isDir(), made);
        QCOMPARE(engine.IsSavePathReady(), made);
        if (!made) QCOMPARE(ReadFile("ZQ3Downloader.ini"), ini);
    }

    // A remembered folder that is not text of the locale's character set is not
    // remembered (it would come back as another folder): the browser opens.
    void folderInAnotherEncoding() {
#ifdef _WIN32
        // Code page 936: 游 in UTF-8, whose last byte leads a pair that the '/'
        // after it cannot end.
        const QString folder = m_root.path() + "/游";
        const QByteArray other = QFile::encodeName(m_root.path()) + "/\xE6\xB8\xB8";
#else
        const QString folder = m_root.path() + "/游戏";
        const QByteArray other = QFile::encodeName(m_root.path()) + "/\xD3\xCE\xCF\xB7";  // 游戏 in GBK
#endif
        QDir().mkpath(folder);
        const QByteArray ini = "[DOWNLOADER]\r\nLAST_SAVE_PATH=" + other + "/\r\n";
        QVERIFY(WriteFile("ZQ3Downloader.ini", ini));
        CDownloadEngine engine;
        QuestionRecorder modal(engine);
        engine.ChooseSavePath();
        Settle();
        QCOMPARE(modal.log, QStringList{"browse 设置下载保存的路径"});
        QCOMPARE(ReadFile("ZQ3Downloader.ini"), ini);
    }

    // A settings file of megabytes is passed over at once.
    void oversizedSettingsFile() {
        const QByteArray ini = "[DOWNLOADER]\r\nLAST_SAVE_PATH=/" + QByteArray(8 * 1024 * 1024, 'z') + "/\r\n";
        QVERIFY(WriteFile("ZQ3Downloader.ini", ini));
        CDownloadEngine engine;
        QuestionRecorder modal(engine);
        QElapsedTimer t;
        t.start();
        engine.ChooseSavePath();
        Settle();
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(modal.log, QStringList{"browse 设置下载保存的路径"});
    }
};

ZQ3_TEST_MAIN_WITH_PRIVATE_MOUNTS(SaveFolderTest)

#include "tst_save_folder.moc"
