// The platform layer as each system implements it, through the same headers:
// the single-instance marker, path syntax, the ANSI code page, the program's own
// small files, the file-system probes of the save-folder checks, what counts as
// a link and the held setup program. Rows that only one system has say so in
// their names; the rest run on both.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <cstdio>
#include <future>
#include <thread>

#include "engine/SaveFolder.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/HeldFile.h"
#include "platform/ReparsePoint.h"
#include "platform/SafeFiles.h"
#include "platform/Shell.h"
#include "platform/SingleInstance.h"
#include "platform/UserFolders.h"
#include "tests/TestFiles.h"

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

}  // namespace

class PlatformLayerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        UseUserLocale();
    }

    // One holder per name at a time: a second try, from this process or any
    // other, is refused while the first holds it.
    void singleInstanceMarker() {
        const QString name = QStringLiteral("ZQ3Downloader.platform-test.%1").arg(QCoreApplication::applicationPid());
        if (!kWindows) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_root.path()));
        if (!kWindows) QVERIFY(QFile::setPermissions(m_root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(AcquireSingleInstanceMarker(name));
        QVERIFY(!AcquireSingleInstanceMarker(name));
        QVERIFY(AcquireSingleInstanceMarker(name + QStringLiteral(".other")));
    }

    void folderChain_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("chain");
        QTest::addColumn<bool>("root");
        if (kWindows) {
            QTest::newRow("windows: drive root") << "C:\\" << QStringList{"C:\\"} << true;
            QTest::newRow("windows: Chinese folder")
                << QStringLiteral("C:\\游戏\\ZQ3\\") << QStringList{"C:\\", "C:\\游戏", QStringLiteral("C:\\游戏\\ZQ3")}
                << false;
            QTest::newRow("windows: forward slashes") << "D:/data/games" << QStringList{"D:\\", "D:\\data", "D:\\data\\games"}
                                                      << false;
            QTest::newRow("windows: share") << "\\\\server\\share\\zq3"
                                            << QStringList{"\\\\server\\share\\", "\\\\server\\share\\zq3"} << false;
            QTest::newRow("windows: share root") << "\\\\server\\share\\" << QStringList{"\\\\server\\share\\"} << true;
            QTest::newRow("windows: relative") << "games\\zq3" << QStringList{} << false;
            QTest::newRow("windows: drive-relative") << "C:games" << QStringList{} << false;
        } else {
            QTest::newRow("posix: root") << "/" << QStringList{"/"} << true;
            QTest::newRow("posix: Chinese folder")
                << QStringLiteral("/数据/游戏/") << QStringList{"/", QStringLiteral("/数据"), QStringLiteral("/数据/游戏")} << false;
            QTest::newRow("posix: doubled separators") << "/data//games" << QStringList{"/", "/data", "/data/games"} << false;
            QTest::newRow("posix: relative") << "data/games" << QStringList{} << false;
        }
    }
    void folderChain() {
        QFETCH(QString, folder);
        QFETCH(QStringList, chain);
        QFETCH(bool, root);
        QCOMPARE(FolderChain(folder), chain);
        QCOMPARE(IsRootFolder(folder), root);
    }

    // A confirmed folder ends with exactly one of the system's separators.
    void endsWithOneSeparator_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        if (kWindows) {
            QTest::newRow("windows: one added") << "C:\\Games" << "C:\\Games\\";
            QTest::newRow("windows: one kept") << "C:\\Games\\" << "C:\\Games\\";
            QTest::newRow("windows: several become one") << "C:\\Games\\\\" << "C:\\Games\\";
            QTest::newRow("windows: the browser's slashes") << "C:/Users/玩家/游戏" << QStringLiteral("C:\\Users\\玩家\\游戏\\");
            QTest::newRow("windows: drive root stays") << "D:\\" << "D:\\";
            QTest::newRow("windows: drive root from slashes") << "D:/" << "D:\\";
        } else {
            QTest::newRow("posix: one added") << "/data/games" << "/data/games/";
            QTest::newRow("posix: root stays") << "/" << "/";
        }
        QTest::newRow("empty stays empty") << "" << "";
    }
    void endsWithOneSeparator() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        EndWithSlash(path);
        QCOMPARE(path, folder);
    }

    // The active ANSI code page (Windows) or the locale's set (here UTF-8 unless
    // the user has another): a folder survives the round trip when the set holds
    // it; what it cannot hold becomes '?'.
    void codePage() {
        const QString chinese = QStringLiteral("C:\\游戏\\ZQ3\\");
        if (kWindows) {
            // Wine and Windows with a Chinese locale: code page 936 (GBK).
            QCOMPARE(QByteArray::fromStdString(LocaleFromWide(chinese)), QByteArray("C:\\\xd3\xce\xcf\xb7\\ZQ3\\"));
            QCOMPARE(QByteArray::fromStdString(LocaleFromWide(QStringLiteral("ü"))), QByteArray("\xa8\xb9"));
            QCOMPARE(QByteArray::fromStdString(LocaleFromWide(QStringLiteral("กب"))), QByteArray("??"));
        } else {
            QVERIFY(std::setlocale(LC_ALL, "C.UTF-8"));
            QCOMPARE(QByteArray::fromStdString(LocaleFromWide(chinese)), chinese.toUtf8());
        }
        QCOMPARE(LocaleToWide(LocaleFromWide(chinese)), chinese);
        QCOMPARE(LocaleToWide(std::string()), QString());
    }

    // The settings file's writer: the whole new content or the old, never a
    // part; no temporary file stays; a folder or a read-only file at the name is
    // left as it is.
    void replaceFile() {
        const QString path = m_root.path() + "/replaced.ini";
        QVERIFY(ReplaceFileAtomically(Native(path), "first\r\n"));
        QCOMPARE(ReadFile(path), QByteArray("first\r\n"));
        QVERIFY(ReplaceFileAtomically(Native(path), "second, longer\r\n"));
        QCOMPARE(ReadFile(path), QByteArray("second, longer\r\n"));
        QCOMPARE(QDir(m_root.path()).entryList({"replaced.ini.*"}, QDir::Files | QDir::Hidden), QStringList{});

        const QString folder = m_root.path() + "/a folder.ini";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(!ReplaceFileAtomically(Native(folder), "x"));
        QVERIFY(QFileInfo(folder).isDir());

        const QString readOnly = m_root.path() + "/read-only.ini";
        QVERIFY(WriteFile(readOnly, "kept"));
        QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadUser));
        if (kWindows || !IsRoot()) {
            QVERIFY(!ReplaceFileAtomically(Native(readOnly), "x"));
            QCOMPARE(ReadFile(readOnly), QByteArray("kept"));
            QVERIFY(!ReadRegularFile(Native(readOnly), 100, true));
        }
        QCOMPARE(ReadRegularFile(Native(readOnly), 100, false).value_or(""), std::string("kept"));
        QVERIFY(!ReadRegularFile(Native(folder), 100, false));
        QVERIFY(!ReadRegularFile(Native(m_root.path() + "/missing.ini"), 100, false));
    }

    // Another process reading the file for a moment (a virus scanner, an
    // indexer) does not make a replacement fail; on Windows one that holds it
    // throughout keeps the old content, after a bounded wait.
    void replaceFileHeldByAReader() {
        const QString path = m_root.path() + "/held.resume";
        QVERIFY(WriteFile(path, "old"));
        std::promise<void> opened;
        std::thread reader([&] {
            QFile file(path);  // shares the file as Qt does: for reading and writing, not for deletion
            const bool bOpen = file.open(QIODevice::ReadOnly);
            opened.set_value();
            if (bOpen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        });
        opened.get_future().wait();
        const bool bReplaced = ReplaceFileAtomically(Native(path), "new");
        reader.join();
        QVERIFY(bReplaced);
        QCOMPARE(ReadFile(path), QByteArray("new"));
        if (kWindows) {
            QFile held(path);
            QVERIFY(held.open(QIODevice::ReadOnly));
            QElapsedTimer clock;
            clock.start();
            QVERIFY(!ReplaceFileAtomically(Native(path), "newer"));
            QVERIFY(clock.elapsed() < 5000);
            held.close();
            QCOMPARE(ReadFile(path), QByteArray("new"));
        }
        QCOMPARE(QDir(m_root.path()).entryList({"held.resume.*"}, QDir::Files | QDir::Hidden), QStringList{});
    }

    // A writer that died before its rename left its temporary file: the next
    // replacement removes it.
    void leftoverRemoved() {
        const QString path = m_root.path() + "/left.ini";
        const QString leftover = path + ".AbCdEf012345.tmp";
        QVERIFY(WriteFile(leftover, "half"));
        QVERIFY(ReplaceFileAtomically(Native(path), "whole"));
        QVERIFY(!QFileInfo::exists(leftover));
        QCOMPARE(ReadFile(path), QByteArray("whole"));
    }

    void appendToFile() {
        const QString path = m_root.path() + "/appended.log";
        QVERIFY(AppendToFile(Native(path), "one\r\n"));
        QVERIFY(AppendToFile(Native(path), "two\r\n"));
        QCOMPARE(ReadFile(path), QByteArray("one\r\ntwo\r\n"));
        QVERIFY(!AppendToFile(Native(m_root.path()), "x"));
    }

    // The folder of the resume records: made, the user's alone, never through a
    // link.
    void userDataFolder() {
        const QString base = m_root.path() + "/data";
        qputenv("XDG_DATA_HOME", QFile::encodeName(base));
        const QString folder = UserDataFolder();
        QCOMPARE(QDir::cleanPath(folder), QDir::cleanPath(base + "/ZQ3Downloader"));
        QVERIFY(QFileInfo(folder).isDir());
        if (!kWindows) {
            QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                     QFile::Permissions());
            const QString elsewhere = m_root.path() + "/elsewhere";
            QVERIFY(QDir().mkpath(elsewhere + "/ZQ3Downloader"));
            QVERIFY(QDir().mkpath(m_root.path() + "/linked"));
            QVERIFY(QFile::link(elsewhere + "/ZQ3Downloader", m_root.path() + "/linked/ZQ3Downloader"));
            qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.path() + "/linked"));
            QCOMPARE(UserDataFolder(), QString());
        }
        qunsetenv("XDG_DATA_HOME");
    }

    // A resume record counts on its payload file being on the disk.
    void flushFileToDisk() {
        const QString file = m_root.path() + "/flushed.bin";
        QVERIFY(WriteFile(file, QByteArray(65536, 'z')));
        QVERIFY(FlushFileToDisk(Native(file)));
        QCOMPARE(ReadFile(file), QByteArray(65536, 'z'));
        QVERIFY(!FlushFileToDisk(Native(m_root.path())));
        QVERIFY(!FlushFileToDisk(Native(m_root.path() + "/missing.bin")));
        if (!kWindows) {
            QVERIFY(QFile::link(file, m_root.path() + "/flushed-link.bin"));
            QVERIFY(!FlushFileToDisk(Native(m_root.path() + "/flushed-link.bin")));
        }
    }

    // What the save-folder checks see.
    void fileSystemProbes() {
        const QString folder = m_root.path() + "/probe";
        QCOMPARE(int(LookAtPath(folder, true).status), int(FsStatus::NotFound));
        QCOMPARE(int(MakeOneFolder(folder)), int(FsStatus::Ok));
        QCOMPARE(int(MakeOneFolder(folder)), int(FsStatus::Ok));  // already there
        QCOMPARE(int(LookAtPath(folder, false).type), int(EntryType::Folder));
        QCOMPARE(int(ProbeCreateFile(folder)), int(FsStatus::Ok));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});

        const QString file = folder + "/part.bin";
        QVERIFY(WriteFile(file, QByteArray(4096, 'x')));
        QCOMPARE(int(LookAtPath(file, false).type), int(EntryType::File));
        QCOMPARE(int(MakeOneFolder(file)), int(FsStatus::NotAFolder));
        QCOMPARE(int(ProbeWriteFile(file)), int(FsStatus::Ok));
        QCOMPARE(int(ProbeWriteFile(folder + "/missing.bin")), int(FsStatus::Ok));
        QVERIFY(StoredBytes(file) >= 4096);
        QCOMPARE(StoredBytes(folder), -1LL);
        QCOMPARE(StoredBytes(folder + "/missing.bin"), -1LL);

        // A folder that does not exist yet: the free space of where it would be.
        const long long nFree = FreeDiskBytes(folder + "/not/there/yet");
        QVERIFY(nFree > 0);
        QVERIFY(qAbs(nFree - FreeDiskBytes(folder)) < 64LL * 1024 * 1024);
        RemoveEmptyFolder(folder);
        QVERIFY(QFileInfo(folder).isDir());  // not empty: stays
    }

    // Every file function reaches any name the file system holds, also one the
    // ANSI code page cannot spell (the resume records, the markers and the move
    // journal live in the user's folder, the payload in any folder the user picks).
    void filesInAnyFolderName_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("a folder the code page spells") << QStringLiteral("游戏");
        QTest::newRow("a folder outside the code page") << QStringLiteral("한국");
        QTest::newRow("a file name outside it too") << QStringLiteral("한국/게임");
    }
    void filesInAnyFolderName() {
        QFETCH(QString, name);
        const QString base = m_root.path() + "/names-" + QString(QTest::currentDataTag()).replace(' ', '-');
        const QString folder = base + "/" + name;
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(int(LookAtPath(Native(folder), false).type), int(EntryType::Folder));
        QCOMPARE(int(ProbeCreateFile(Native(folder))), int(FsStatus::Ok));

        const QString record = Native(folder + "/0123abcd.resume");
        QVERIFY(ReplaceFileAtomically(record, "record\n"));
        QVERIFY(ReplaceFileAtomically(record, "record, again\n"));
        QCOMPARE(ReadRegularFile(record, 100, true).value_or(""), std::string("record, again\n"));
        QVERIFY(ReplaceFileAtomically(Native(folder + "/move.journal"), "journal\n"));
        QCOMPARE(ReadFile(folder + "/move.journal"), QByteArray("journal\n"));
        QVERIFY(AppendToFile(Native(folder + "/marker.writing"), "m"));
        QCOMPARE(ReadFile(folder + "/marker.writing"), QByteArray("m"));

        const QString payload = folder + "/ZQ3_Full_Setup-1.bin";
        QVERIFY(WriteFile(payload, QByteArray(8192, 'p')));
        QVERIFY(FlushFileToDisk(Native(payload)));
        QCOMPARE(int(ProbeWriteFile(Native(payload))), int(FsStatus::Ok));
        QVERIFY(StoredBytes(Native(payload)) >= 8192);
        CHeldFile held(Native(payload));
        QCOMPARE(held.Size(), 8192LL);
        // Nothing went to a name the code page made up ('?' for each missing letter).
        QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{name.section('/', 0, 0)});
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 4);
    }

    // A reparse point is a link only when it stands for another entry; the
    // attributes and tags as Windows reports them.
    void reparsePointsThatAreLinks_data() {
        QTest::addColumn<uint>("attributes");
        QTest::addColumn<uint>("tag");
        QTest::addColumn<bool>("link");
        constexpr uint kFile = 0x20, kFolder = 0x10, kReparse = 0x400;
        constexpr uint kOffline = 0x1000, kRecallOnDataAccess = 0x400000, kSparse = 0x200;
        QTest::newRow("a plain file") << kFile << 0u << false;
        QTest::newRow("a plain folder") << kFolder << 0u << false;
        QTest::newRow("a symbolic link to a file") << (kFile | kReparse) << 0xA000000Cu << true;
        QTest::newRow("a symbolic link to a folder") << (kFolder | kReparse) << 0xA000000Cu << true;
        QTest::newRow("a junction") << (kFolder | kReparse) << 0xA0000003u << true;
        QTest::newRow("a WSL symbolic link") << (kFile | kReparse) << 0xA000001Du << true;
        QTest::newRow("an app execution alias") << (kFile | kReparse) << 0x8000001Bu << true;
        QTest::newRow("a tag that cannot be read (Wine's Unix link to a folder)") << (kFolder | kReparse) << 0u
                                                                                  << true;
        QTest::newRow("a OneDrive file, only in the cloud")
            << (kFile | kReparse | kSparse | kOffline | kRecallOnDataAccess) << 0x9000601Au << false;
        QTest::newRow("a OneDrive file kept on this computer") << (kFile | kReparse | kSparse) << 0x9000601Au
                                                               << false;
        QTest::newRow("a cloud file of another provider") << (kFile | kReparse) << 0x9000001Au << false;
        QTest::newRow("a OneDrive folder") << (kFolder | kReparse) << 0x9000701Au << false;
        QTest::newRow("a file compressed by WOF") << (kFile | kReparse | kSparse) << 0x80000017u << false;
        QTest::newRow("a deduplicated file") << (kFile | kReparse | kSparse) << 0x80000013u << false;
        QTest::newRow("a file a storage manager moved away") << (kFile | kReparse | kOffline) << 0xC0000004u
                                                             << false;
        QTest::newRow("a tag without the reparse attribute") << kFile << 0xA000000Cu << false;
    }
    void reparsePointsThatAreLinks() {
        QFETCH(uint, attributes);
        QFETCH(uint, tag);
        QFETCH(bool, link);
        QCOMPARE(IsLinkReparsePoint(attributes, tag), link);
    }

    // A link to a folder at a payload name is refused as a link. Under Wine the
    // link is a Unix one made around the test (host_links.sh): a Windows program
    // can make none there, and Wine shows it as a reparse point without a tag.
    void linkToAFolderAtAPayloadName() {
        QString folder = QString::fromLocal8Bit(qgetenv("ZQ3_TEST_HOST_LINKS"));
        if (!kWindows) {
            folder = m_root.path() + "/host-links";
            QVERIFY(QDir().mkpath(folder + "/folder"));
            QVERIFY(QFile::link(folder + "/folder", folder + "/ZQ3_Full_Setup-1.bin"));
        }
        if (folder.isEmpty()) QSKIP("no link made around the test (host_links.sh)");
        const QString link = Native(folder + "/ZQ3_Full_Setup-1.bin");
        QCOMPARE(int(LookAtPath(link, false).type), int(EntryType::Link));
        QCOMPARE(int(LookAtPath(link, true).type), int(EntryType::Folder));
        const FolderCheck check = CheckPayloadNames(Native(folder), {{QStringLiteral("ZQ3_Full_Setup-1.bin"), 1}});
        QCOMPARE(int(check.problem), int(FolderProblem::PayloadIsLink));
        QVERIFY(!ReadRegularFile(link, 100, false));
        QVERIFY(!CHeldFile(link).IsOpen());
    }

    // The setup program from its check to its start. Windows forbids every
    // change while it is held and allows them again once it is let go; Linux
    // forbids none, and the held file tells that it changed.
    void heldFile_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("written to") << "write";
        QTest::newRow("removed") << "remove";
        QTest::newRow("renamed away") << "rename away";
        QTest::newRow("another file renamed over it") << "rename over";
    }
    void heldFile() {
        QFETCH(QString, change);
        const QString folder = m_root.path() + "/held/" + QString(QTest::currentDataTag()).replace(' ', '-');
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/ZQ3_Full_Setup.exe", other = folder + "/other.exe";
        const QByteArray bytes = "MZ the checked setup program";
        QVERIFY(WriteFile(path, bytes));
        QVERIFY(WriteFile(other, "MZ another program"));
        const auto tryChange = [&] {
            if (change == "write") {  // appended to: a write within the clock's tick shows in the size
                QFile f(path);
                return f.open(QIODevice::Append) && f.write("XX") == 2;
            }
            if (change == "remove") return QFile::remove(path);
            if (change == "rename away") return QFile::rename(path, folder + "/away.exe");
            return MoveOver(other, path);
        };

        CHeldFile held(Native(path));
        QVERIFY(held.IsOpen());
        QCOMPARE(held.Size(), qint64(bytes.size()));
        QVERIFY(held.Unchanged());
        const bool bChanged = tryChange();
        QCOMPARE(bChanged, !kWindows);
        QCOMPARE(held.Unchanged(), kWindows);
        QByteArray read(bytes.size(), '\0');
        QCOMPARE(held.Read(read.data(), read.size()), qint64(bytes.size()));
        QCOMPARE(read, bytes);  // what was checked is what is read
        if (kWindows) {
            QCOMPARE(ReadFile(path), bytes);
            held.Close();
            QVERIFY(tryChange());
        }
    }

    // Only a regular file is held, never through a link at its name.
    void heldFileRefuses() {
        QVERIFY(!CHeldFile(Native(m_root.path() + "/missing.exe")).IsOpen());
        QVERIFY(!CHeldFile(Native(m_root.path())).IsOpen());
        if (!kWindows) {
            const QString target = m_root.path() + "/target.exe";
            QVERIFY(WriteFile(target, "MZ"));
            QVERIFY(QFile::link(target, m_root.path() + "/linked.exe"));
            QVERIFY(!CHeldFile(m_root.path() + "/linked.exe").IsOpen());
        }
    }

private:
    // Renames from over to, replacing what is there (QFile::rename never replaces).
    static bool MoveOver(const QString& from, const QString& to) {
#ifdef _WIN32
        return MoveFileExW(reinterpret_cast<LPCWSTR>(Native(from).utf16()), reinterpret_cast<LPCWSTR>(Native(to).utf16()),
                           MOVEFILE_REPLACE_EXISTING) != 0;
#else
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
    }

    static bool IsRoot() {
#ifdef _WIN32
        return false;
#else
        return geteuid() == 0;  // may write any file
#endif
    }
};

QTEST_GUILESS_MAIN(PlatformLayerTest)
#include "tst_platform_layer.moc"
