// The settings file and the install log: what the reader takes from a file, what
// is written, and what becomes of both when a writer is interrupted, when a link,
// FIFO or device stands at their names, when a folder name cannot be held by the
// file, and in locales other than UTF-8.
//
// On Windows the narrow set is the active ANSI code page, which a program does
// not choose (936, GBK, under wine-run): the rows of the GBK locale run in it,
// those of a UTF-8 locale run where their bytes are ASCII, and the rows' Linux
// folders become folders on drive C: ("/a/" is "C:\a\"). Interrupted writers,
// file modes, FIFOs and devices are Linux's.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/DownloadEngine.h"
#include "engine/IniReader.h"
#include "engine/InstallLog.h"
#include "engine/SettingsFile.h"
#include "engine/TextConversions.h"
#include "tests/PrivateMounts.h"
#include "tests/engine/EngineTestAccess.h"
#include "tests/TestFiles.h"

namespace {

const QString kIni = QStringLiteral("ZQ3Downloader.ini");
const QString kLog = QStringLiteral("ZQ3Downloader.log");
const QByteArray kGbk = "zh_CN.GBK";

// A private mount namespace, entered before any thread exists, lets the test
// mount a read-only folder, a full disk or a device: as root, a read-only file
// mode does not stop writes.
bool g_bPrivateMounts = false;

QByteArray IniBytes(const QByteArray& folder) { return "[DOWNLOADER]\r\nLAST_SAVE_PATH=" + folder + "\r\n"; }

// A row's Linux folders as this system spells them: on Windows on drive C:, with
// backslashes ("/a/" is "C:\a\", "LAST_SAVE_PATH=/a/" holds "C:\a\"); a value
// that is not absolute stays so.
QString ForSystem(QString text) {
#ifdef _WIN32
    // A folder at the start of the text, or of the value in a key's line.
    static const QRegularExpression start(QStringLiteral("^(\\s*LAST_SAVE_PATH.)?/"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::MultilineOption);
    text.replace(start, QStringLiteral("\\1C:/"));
    text.replace(QLatin1Char('/'), QLatin1Char('\\'));
#endif
    return text;
}

QByteArray ForSystem(const QByteArray& bytes) {
    return bytes.isNull() ? bytes : ForSystem(QString::fromLatin1(bytes)).toLatin1();  // byte for byte
}

// Rows a system cannot have: Linux's plain ASCII locale, and UTF-8 bytes where
// the narrow set is the ANSI code page. Empty when the row runs here.
QString RowNotHere(const QByteArray& locale, const QByteArray& bytes) {
#ifdef _WIN32
    if (locale == "C") return QStringLiteral("the C library's ASCII locale is Linux's");
    const bool bAscii = std::none_of(bytes.begin(), bytes.end(), [](char c) { return c & 0x80; });
    if (locale == "C.UTF-8" && !bAscii) return QStringLiteral("UTF-8 bytes; the narrow set is the code page");
#else
    Q_UNUSED(locale);
    Q_UNUSED(bytes);
#endif
    return QString();
}

// The locale of a row: on Windows the code page stands for every locale.
bool UseLocale(const QByteArray& locale) {
#ifdef _WIN32
    Q_UNUSED(locale);
    return true;
#else
    return std::setlocale(LC_ALL, locale.constData()) != nullptr;
#endif
}

QByteArray ReadIni() { return ReadFile(kIni); }

void WriteIni(const QByteArray& bytes) {
    QFile::remove(kIni);
    if (bytes.isNull()) return;
    QVERIFY(WriteFile(kIni, bytes));
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The type of what stands at path, without following a link; 0 when nothing.
#ifdef _WIN32
DWORD EntryType(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    const DWORD dwAttributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(native.utf16()));
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return 0;
    return dwAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
}
#else
mode_t EntryType(const QString& path) {
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}
#endif

// What a run of this executable's child mode (see main) printed, and whether it
// ended within 20 s (a child that waits on a FIFO never would).
struct CChildRun {
    bool bEnded = false;
    QByteArray out;
};

// Runs the child mode in folder; with strace, under strace injecting that fault
// into the child's system calls.
CChildRun RunChild(const QString& folder, const QStringList& args, const QStringList& strace = {}) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList child = QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--child")} + args;
    if (strace.isEmpty()) p.start(child.first(), child.mid(1));
    else p.start(QStringLiteral("strace"), QStringList{"-qq", "-o", "/dev/null"} + strace + child);
    CChildRun run;
    run.bEnded = p.waitForFinished(20000);
    if (!run.bEnded) {
        p.kill();
        p.waitForFinished(5000);
    }
    run.out = p.readAllStandardOutput().replace("\r\n", "\n");  // a Windows child's text mode
    return run;
}

// The child mode: one read or write of the settings file or the log in the
// current directory, as the program does it, and nothing else before it (the
// faults injected into it count the child's own system calls).
int RunChildMode(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    const std::string op = argc > 0 ? argv[0] : "";
    if (op == "read") {
        std::printf("%s\n", ReadLastSavePath().toUtf8().constData());
        return 0;
    }
    if (op == "log" && argc > 1) {
        WriteLog(argv[1]);
        std::printf("logged\n");
        return 0;
    }
    if (op == "write" && argc > 1) {
#ifndef _WIN32
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--fsize") == 0 && i + 1 < argc) {
                const rlim_t nLimit = std::strtoul(argv[++i], nullptr, 10);
                const rlimit limit{nLimit, nLimit}, noCore{0, 0};
                // No core file either when SIGXFSZ ends the child.
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) return 3;
            } else if (std::strcmp(argv[i], "--ignore-sigxfsz") == 0) {
                signal(SIGXFSZ, SIG_IGN);
            }
        }
#endif
        const bool bWritten = WriteLastSavePath(QString::fromUtf8(argv[1])) == EFolderEntry::Remembered;
        std::printf("%s\n", bWritten ? "written" : "not written");
        return 0;
    }
    return 2;
}

// zh_CN.GBK, made from the system's locale sources into a folder of the test's
// own (LOCPATH), so that no locale needs to be installed. On Windows: the active
// code page is GBK.
bool MakeGbkLocale(const QString& folder) {
#ifdef _WIN32
    Q_UNUSED(folder);
    return WideToAnsi(QStringLiteral("游戏")) == "\xd3\xce\xcf\xb7";
#else
    QProcess p;
    p.start(QStringLiteral("localedef"), {"-i", "zh_CN", "-f", "GBK", folder + "/" + QString::fromLatin1(kGbk)});
    if (!p.waitForFinished(60000)) return false;
    if (!QFile::exists(folder + "/" + QString::fromLatin1(kGbk) + "/LC_CTYPE")) return false;
    qputenv("LOCPATH", QFile::encodeName(folder));
    return true;
#endif
}

}  // namespace

class SettingsFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void folderTheFileCannotHoldIsUsedAndForgotten_data();
    void folderTheFileCannotHoldIsUsedAndForgotten();
    void keepsTheFileMode_data();
    void keepsTheFileMode();
    void readOnlyFileIsMissingAndKept();
    void interruptedWrite_data();
    void interruptedWrite();
    void plantedEntries_data();
    void plantedEntries();

private:
    QTemporaryDir m_cwd;
    QTemporaryDir m_locales;
    bool m_bGbk = false;
};

void SettingsFileTest::initTestCase() {
    QVERIFY(m_cwd.isValid());
    QVERIFY(QDir::setCurrent(m_cwd.path()));
    QVERIFY(m_locales.isValid());
    m_bGbk = MakeGbkLocale(m_locales.path());
}

// The current folder cannot be removed on Windows.
void SettingsFileTest::cleanupTestCase() { QDir::setCurrent(QDir::tempPath()); }

void SettingsFileTest::init() {
    QVERIFY(QDir::setCurrent(m_cwd.path()));
    QVERIFY(UseLocale("C.UTF-8"));
    QFile::remove(kIni);
}

void SettingsFileTest::reads_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("file");    // null: no file
    QTest::addColumn<QByteArray>("value");   // what the reader finds at the key
    QTest::addColumn<QString>("folder");     // the remembered folder

    auto row = [&](const char* name, const QByteArray& file, const QByteArray& value, const QString& folder,
                   const QByteArray& locale = "C.UTF-8") {
        QTest::newRow(name) << locale << file << value << folder;
    };
    auto same = [&](const char* name, const QByteArray& file, const QByteArray& value) {
        row(name, file, value, QString::fromUtf8(value));
    };
    same("CR LF", "[DOWNLOADER]\r\nLAST_SAVE_PATH=/data/games/\r\n", "/data/games/");
    same("LF", "[DOWNLOADER]\nLAST_SAVE_PATH=/data/games/\n", "/data/games/");
    same("no newline at the end", "[DOWNLOADER]\r\nLAST_SAVE_PATH=/data/games/", "/data/games/");
    same("spaces and tabs around lines", " \t[DOWNLOADER]\t \r\n\t  LAST_SAVE_PATH=/data/games/ \t\r\n",
         "/data/games/");
    same("blank and white-space lines", "\r\n\n[DOWNLOADER]\r\n \t\r\n\r\nLAST_SAVE_PATH=/a/\r\n", "/a/");
    same("any fifteenth character is skipped", "[DOWNLOADER]\r\nLAST_SAVE_PATHS/a/\r\n", "/a/");
    same("bare key line passed over", "[DOWNLOADER]\r\nLAST_SAVE_PATH\r\nLAST_SAVE_PATH=/b/\r\n", "/b/");
    same("nothing after the equals sign", "[DOWNLOADER]\r\nLAST_SAVE_PATH=\r\nLAST_SAVE_PATH=/b/\r\n", "");
    same("value before the header", "LAST_SAVE_PATH=/a/\r\n[DOWNLOADER]\r\n", "");
    same("value before and after the header", "LAST_SAVE_PATH=/a/\r\n[DOWNLOADER]\r\nLAST_SAVE_PATH=/b/\r\n", "/b/");
    same("another header before the key", "[DOWNLOADER]\r\n[OTHER]\r\nLAST_SAVE_PATH=/a/\r\n", "");
    same("key in another section first", "[OTHER]\r\nLAST_SAVE_PATH=/a/\r\n[DOWNLOADER]\r\nLAST_SAVE_PATH=/b/\r\n",
         "/b/");
    same("other keys in the section", "[DOWNLOADER]\r\nLAST=1\r\nLAST_SAVE=2\r\nLAST_SAVE_PATH=/c/\r\n", "/c/");
    same("key in lower case", "[DOWNLOADER]\r\nlast_save_path=/a/\r\n", "/a/");
    same("key in mixed case", "[DOWNLOADER]\r\nLast_Save_Path=/a/\r\n", "/a/");
    same("header in lower case", "[downloader]\r\nLAST_SAVE_PATH=/a/\r\n", "");
    same("header with inner space", "[ DOWNLOADER ]\r\nLAST_SAVE_PATH=/a/\r\n", "");
    same("folder in Chinese", "[DOWNLOADER]\r\nLAST_SAVE_PATH=/数据/游戏/\r\n", "/数据/游戏/");
    same("empty file", "", "");
    same("no file", QByteArray(), "");

    // The reader keeps its rules; a value that is not an absolute folder, or
    // holds control characters, is no remembered folder.
    row("space after the equals sign: relative", "[DOWNLOADER]\r\nLAST_SAVE_PATH= /a b/\r\n", " /a b/", "");
    row("space before the equals sign: relative", "[DOWNLOADER]\r\nLAST_SAVE_PATH =/a/\r\n", "=/a/", "");
    row("relative folder", IniBytes("games/"), "games/", "");
    row("relative folder that reads as an option", IniBytes("--help/"), "--help/", "");
    row("home folder shorthand", IniBytes("~/games/"), "~/games/", "");
    row("tab inside", IniBytes("/a\tb/"), "/a\tb/", "");
    row("escape inside", IniBytes("/a\x1b[31mb/"), "/a\x1b[31mb/", "");
    row("NUL inside", IniBytes(QByteArray("/a\0b/", 5)), QByteArray("/a\0b/", 5), "");
    row("DEL inside", IniBytes("/a\x7f" "b/"), "/a\x7f" "b/", "");
    row("C1 next-line inside", IniBytes("/a\xc2\x85" "b/"), "/a\xc2\x85" "b/", "");
    row("C1 control sequence introducer inside", IniBytes("/a\xc2\x9b" "b/"), "/a\xc2\x9b" "b/", "");

    // Other locales: what the locale's set spells exactly, and nothing else.
    row("GBK: Chinese in GBK", IniBytes("/\xca\xfd\xbe\xdd/\xd3\xce\xcf\xb7/"),
        "/\xca\xfd\xbe\xdd/\xd3\xce\xcf\xb7/", QStringLiteral("/数据/游戏/"), kGbk);
    row("GBK: bytes that are not GBK", IniBytes("/\xff\xfe/"), "/\xff\xfe/", "", kGbk);
    row("ASCII: plain folder", IniBytes("/data/games/"), "/data/games/", QStringLiteral("/data/games/"), "C");
    row("ASCII: Chinese in UTF-8", IniBytes("/数据/"), "/数据/", "", "C");
}

void SettingsFileTest::reads() {
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, value);
    QFETCH(QString, folder);
    if (const QString why = RowNotHere(locale, file); !why.isEmpty()) QSKIP(qPrintable(why));
    file = ForSystem(file);
    value = ForSystem(value);
    folder = ForSystem(folder);
    if (locale == kGbk) QVERIFY2(m_bGbk, "localedef could not make zh_CN.GBK (package locales)");
    QVERIFY(UseLocale(locale));
    WriteIni(file);
    const CIniReader reader;
    QCOMPARE(QByteArray::fromStdString(reader.ReadLastSavePath()), value);
    QCOMPARE(RememberedFolder(value.toStdString()), folder);
    QCOMPARE(ReadLastSavePath(), folder);
}

void SettingsFileTest::writes_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("before");  // null: no file
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("after");   // the file's bytes afterwards

    const QByteArray old = IniBytes("/old/folder/");
    QTest::newRow("new file") << QByteArray("C.UTF-8") << QByteArray() << "/data/games/"
                              << IniBytes("/data/games/");
    QTest::newRow("longer file replaced")
        << QByteArray("C.UTF-8") << QByteArray("[DOWNLOADER]\r\nLAST_SAVE_PATH=/a/very/long/old/folder/\r\n[X]\r\nY=1\r\n")
        << "/b/" << IniBytes("/b/");
    QTest::newRow("root") << QByteArray("C.UTF-8") << QByteArray() << "/" << IniBytes("/");
    QTest::newRow("Chinese in a UTF-8 locale") << QByteArray("C.UTF-8") << QByteArray() << "/数据/游戏/"
                                               << IniBytes("/数据/游戏/");
    QTest::newRow("Chinese in GBK") << kGbk << old << "/数据/游戏/"
                                    << IniBytes("/\xca\xfd\xbe\xdd/\xd3\xce\xcf\xb7/");
#ifdef _WIN32
    QTest::newRow("windows: the player's folder, in GBK with CR LF")
        << kGbk << old << QStringLiteral("D:\\游戏\\ZQ3\\") << IniBytes("D:\\\xd3\xce\xcf\xb7\\ZQ3\\");
#endif

    // A folder the file cannot hold faithfully empties the entry: the file names
    // no folder rather than the old one or a misspelt one.
    const QByteArray none = IniBytes("");
    QTest::newRow("Korean in GBK") << kGbk << old << "/게임/" << none;
    QTest::newRow("Chinese in ASCII") << QByteArray("C") << old << "/数据/游戏/" << none;
    QTest::newRow("accent in ASCII, no file before") << QByteArray("C") << QByteArray() << "/données/" << none;
    QTest::newRow("line break") << QByteArray("C.UTF-8") << old << "/a\n/b/" << none;
    QTest::newRow("line break that would read as another section")
        << QByteArray("C.UTF-8") << old << "/a/\n[OTHER]\nLAST_SAVE_PATH=/b/" << none;
    QTest::newRow("carriage return") << QByteArray("C.UTF-8") << old << "/a\rb/" << none;
    QTest::newRow("tab") << QByteArray("C.UTF-8") << old << "/a\tb/" << none;
    QTest::newRow("escape") << QByteArray("C.UTF-8") << old << "/a\x1b[2Jb/" << none;
    QTest::newRow("DEL") << QByteArray("C.UTF-8") << old << "/a\x7f" "b/" << none;
    QTest::newRow("C1 next-line") << QByteArray("C.UTF-8") << old << QString::fromUtf16(u"/a\u0085b/") << none;
    QTest::newRow("unpaired surrogate") << QByteArray("C.UTF-8") << old
                                        << QStringLiteral("/a") + QChar(0xD800) + QStringLiteral("b/") << none;
    QTest::newRow("relative") << QByteArray("C.UTF-8") << old << "games/" << none;
    QTest::newRow("empty") << QByteArray("C.UTF-8") << old << "" << none;
}

void SettingsFileTest::writes() {
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, before);
    QFETCH(QString, folder);
    QFETCH(QByteArray, after);
    if (const QString why = RowNotHere(locale, after); !why.isEmpty()) QSKIP(qPrintable(why));
    before = ForSystem(before);
    folder = ForSystem(folder);
    after = ForSystem(after);
    if (locale == kGbk) QVERIFY2(m_bGbk, "localedef could not make zh_CN.GBK (package locales)");
    QVERIFY(UseLocale(locale));
    WriteIni(before);
    const bool bRemembered = after != ForSystem(IniBytes(""));
    QCOMPARE(WriteLastSavePath(folder), bRemembered ? EFolderEntry::Remembered : EFolderEntry::Emptied);
    QCOMPARE(ReadIni(), after);
    QCOMPARE(Entries(m_cwd.path()), QStringList{kIni});
    // What the file holds reads back as the folder that was written, or as none.
    QCOMPARE(ReadLastSavePath(), bRemembered ? folder : QString());
}

// A folder chosen in the browser that the file cannot hold is used for the
// download all the same; the file then names no folder (not the one it had),
// and the user is told once, however often such a folder is confirmed.
void SettingsFileTest::folderTheFileCannotHoldIsUsedAndForgotten_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("name");
    QTest::newRow("accent in ASCII") << QByteArray("C") << "données";
    QTest::newRow("Korean in GBK") << kGbk << "게임";
    QTest::newRow("line break") << QByteArray("C.UTF-8") << "a\nb";
}

void SettingsFileTest::folderTheFileCannotHoldIsUsedAndForgotten() {
    QFETCH(QByteArray, locale);
    QFETCH(QString, name);
    if (const QString why = RowNotHere(locale, name.toUtf8()); !why.isEmpty()) QSKIP(qPrintable(why));
#ifdef _WIN32
    if (name.contains(QLatin1Char('\n'))) QSKIP("a Windows name holds no line break");
#endif
    if (locale == kGbk) QVERIFY2(m_bGbk, "localedef could not make zh_CN.GBK (package locales)");
    QVERIFY(UseLocale(locale));
    QTemporaryDir root;
    const QString old = root.filePath(QStringLiteral("old"));
    const QString chosen = root.filePath(name);
    QVERIFY(QDir().mkpath(old) && QDir().mkpath(chosen));
    const QByteArray ini = IniBytes(QFile::encodeName(old) + "/");
    WriteIni(ini);

    CDownloadEngine engine;
    QuestionRecorder modal(engine);
    modal.nYesNoAnswer = IDNO;  // not the remembered folder...
    modal.strBrowseFolder = chosen;  // ...but this one
    CEngineTestAccess::SetFreeDiskBytes(engine, [](const QString&) { return -1LL; });
    const QString notice = QStringLiteral("warn 保存路径“") + QDir::toNativeSeparators(chosen + QLatin1Char('/')) +
                           QStringLiteral("”含有设置文件无法保存的字符，下次启动下载器时不会记住这个路径。");
    for (int nTime = 0; nTime < 2; ++nTime) {
        engine.ChooseSavePath();
        Settle();
        QVERIFY(engine.IsSavePathReady());
        QCOMPARE(engine.SavePath(), QDir::toNativeSeparators(chosen + QLatin1Char('/')));
        QCOMPARE(ReadIni(), ForSystem(IniBytes("")));
        QCOMPARE(modal.log.count(notice), 1);
    }
    // Only the first procedure offered the old folder: the second found none.
    QCOMPARE(modal.log.filter(QRegularExpression(QStringLiteral("^ask "))).size(), 1);
}

void SettingsFileTest::keepsTheFileMode_data() {
    QTest::addColumn<int>("before");  // -1: no file
    QTest::addColumn<int>("after");
    QTest::newRow("new file: the user's own") << -1 << 0600;
    QTest::newRow("0644 stays") << 0644 << 0644;
    QTest::newRow("0640 stays") << 0640 << 0640;
}

void SettingsFileTest::keepsTheFileMode() {
#ifdef _WIN32
    QSKIP("file modes are Linux's");
#else
    QFETCH(int, before);
    QFETCH(int, after);
    if (before >= 0) {
        WriteIni(IniBytes("/old/"));
        QVERIFY(chmod(QFile::encodeName(kIni).constData(), static_cast<mode_t>(before)) == 0);
    }
    QCOMPARE(WriteLastSavePath(QStringLiteral("/new/")), EFolderEntry::Remembered);
    struct stat st {};
    QVERIFY(stat(QFile::encodeName(kIni).constData(), &st) == 0);
    QCOMPARE(static_cast<int>(st.st_mode & 07777), after);
#endif
}

// On Windows the file's read-only attribute.
void SettingsFileTest::readOnlyFileIsMissingAndKept() {
    const QByteArray remembered = ForSystem(IniBytes("/data/games/"));
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    WriteIni(remembered);
    QVERIFY(QFile::setPermissions(kIni, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

#ifndef _WIN32
    // As root the file mode alone does not stop writing: mount the folder read-only.
    const QByteArray path = QFile::encodeName(dir.path());
    bool bMounted = false;
    if (geteuid() == 0) {
        if (!g_bPrivateMounts) QSKIP("running as root without a private mount namespace");
        QVERIFY(mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0);
        bMounted = true;
        QVERIFY(mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                      nullptr) == 0);
        QVERIFY(QDir::setCurrent(dir.path()));  // into the read-only mount
    }
#endif
    auto cleanup = qScopeGuard([&] {
        QDir::setCurrent(m_cwd.path());
#ifndef _WIN32
        if (bMounted) umount2(path.constData(), MNT_DETACH);
#endif
        QFile::setPermissions(dir.filePath(kIni), QFile::ReadOwner | QFile::WriteOwner);  // for its removal
    });

    QCOMPARE(ReadIni(), remembered);  // readable...
    const CIniReader reader;
    QVERIFY(reader.m_vecLines.empty());  // ...but treated as missing
    QVERIFY(ReadLastSavePath().isEmpty());

    QCOMPARE(WriteLastSavePath(ForSystem(QStringLiteral("/new/"))), EFolderEntry::Unwritten);
    QCOMPARE(ReadIni(), remembered);
}

// A writer stopped or failing at any step leaves the old file whole (or, once
// the new file has been renamed into place, the new one), says whether it wrote,
// and what it left behind neither blocks the next write nor stays.
void SettingsFileTest::interruptedWrite_data() {
    QTest::addColumn<QStringList>("strace");   // fault injected by strace; empty: none
    QTest::addColumn<QStringList>("options");  // the child's limits
    QTest::addColumn<bool>("fullDisk");        // the folder is a full file system
    QTest::addColumn<bool>("newFile");         // the new folder is in place afterwards
    QTest::addColumn<QByteArray>("report");    // what the child said (nothing: killed)

    auto inject = [](const char* calls, const char* fault) {
        return QStringList{"-e", QStringLiteral("trace=%1").arg(calls), "-e",
                           QStringLiteral("inject=%1:%2").arg(calls, fault)};
    };
    const QStringList none;
    QTest::newRow("killed at the first write") << inject("write", "signal=KILL:when=1") << none << false << false
                                               << QByteArray();
    QTest::newRow("killed before the data reaches the disk")
        << inject("fsync", "signal=KILL:when=1") << none << false << false << QByteArray();
    QTest::newRow("killed at the rename") << inject("/rename", "signal=KILL") << none << false << false
                                          << QByteArray();
    QTest::newRow("killed once renamed") << inject("fsync", "signal=KILL:when=2") << none << false << true
                                         << QByteArray();
    QTest::newRow("disk full at the write") << inject("write", "error=ENOSPC:when=1") << none << false << false
                                            << QByteArray("not written\n");
    QTest::newRow("flush fails") << inject("fsync", "error=EIO:when=1") << none << false << false
                                 << QByteArray("not written\n");
    QTest::newRow("rename fails") << inject("/rename", "error=EIO") << none << false << false
                                  << QByteArray("not written\n");
    QTest::newRow("file-size limit: SIGXFSZ") << none << QStringList{"--fsize", "20"} << false << false
                                              << QByteArray();
    QTest::newRow("file-size limit, signal ignored: short write")
        << none << QStringList{"--fsize", "20", "--ignore-sigxfsz"} << false << false
        << QByteArray("not written\n");
    QTest::newRow("full file system") << none << none << true << false << QByteArray("not written\n");
}

void SettingsFileTest::interruptedWrite() {
#ifdef _WIN32
    QSKIP("strace's faults, file-size limits and small file systems are Linux's");
#else
    QFETCH(QStringList, strace);
    QFETCH(QStringList, options);
    QFETCH(bool, fullDisk);
    QFETCH(bool, newFile);
    QFETCH(QByteArray, report);

    if (!strace.isEmpty() && QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QFAIL("strace is missing (scripts/install-deps.sh installs it)");
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path());
    bool bMounted = false;
    auto cleanup = qScopeGuard([&] {
        QDir::setCurrent(m_cwd.path());
        if (bMounted) umount2(path.constData(), MNT_DETACH);
    });
    if (fullDisk) {
        if (!g_bPrivateMounts) QSKIP("no private mount namespace for a small file system");
        QVERIFY(mount("tmpfs", path.constData(), "tmpfs", 0, "size=64k,mode=0700") == 0);
        bMounted = true;
    }
    const QByteArray old = IniBytes("/old/folder/");
    QVERIFY(WriteFile(dir.filePath(kIni), old));
    if (fullDisk) {
        // Every block taken; the filler's name is not one the writer looks at.
        QFile filler(dir.filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) > 0) {
        }
        QVERIFY(filler.write("x", 1) <= 0);
    }

    const CChildRun run = RunChild(dir.path(), QStringList{"write", "/new/folder/"} + options, strace);
    QVERIFY(run.bEnded);
    QCOMPARE(run.out, report);
    QCOMPARE(ReadFile(dir.filePath(kIni)), newFile ? IniBytes("/new/folder/") : old);
    if (!report.isEmpty()) QCOMPARE(Entries(dir.path()).filter(QStringLiteral("ZQ3")), QStringList{kIni});

    // The next write goes through and clears what the interrupted one left.
    if (fullDisk) QVERIFY(QFile::remove(dir.filePath(QStringLiteral("filler"))));
    QVERIFY(QDir::setCurrent(dir.path()));
    QCOMPARE(WriteLastSavePath(QStringLiteral("/after/")), EFolderEntry::Remembered);
    QCOMPARE(ReadFile(dir.filePath(kIni)), IniBytes("/after/"));
    QCOMPARE(Entries(dir.path()), QStringList{kIni});
#endif
}

// Whatever stands at the settings file's or the log's name in place of a
// regular file is neither read nor written through, does not make the program
// wait, and is left as it is.
void SettingsFileTest::plantedEntries_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
#ifdef _WIN32
    // No FIFO or device can stand at a file's name, nor is there another user here.
    const auto kinds = {"link to a file outside", "dangling link", "folder"};
#else
    const auto kinds = {"link to another user's file", "link to a file outside", "dangling link", "FIFO",
                        "device", "folder"};
#endif
    for (const QString& file : {kIni, kLog})
        for (const char* kind : kinds)
            QTest::addRow("%s: %s", qPrintable(file), kind) << file << QString::fromLatin1(kind);
}

void SettingsFileTest::plantedEntries() {
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QTemporaryDir dir, outside;
    const QString planted = dir.filePath(file);
    const QString target = outside.filePath(QStringLiteral("target"));
    const QByteArray targetBytes = IniBytes("/planted/");
#ifndef _WIN32
    const QByteArray plantedPath = QFile::encodeName(planted);
    bool bMounted = false;
    auto cleanup = qScopeGuard([&] {
        if (bMounted) umount2(plantedPath.constData(), MNT_DETACH);
    });
#endif

    if (kind.contains(QLatin1String("link"))) {
        if (!kind.startsWith(QLatin1String("dangling"))) QVERIFY(WriteFile(target, targetBytes));
#ifdef _WIN32
        if (!MakeSymLink(target, planted)) QSKIP(kNoSymLinks);
#else
        if (kind.contains(QLatin1String("another user")) &&
            chown(QFile::encodeName(target).constData(), 65534, 65534) != 0)
            QSKIP("no other user to give the file to");
        QVERIFY(symlink(QFile::encodeName(target).constData(), plantedPath.constData()) == 0);
#endif
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(planted));
#ifndef _WIN32
    } else if (kind == QLatin1String("FIFO")) {
        QVERIFY(mkfifo(plantedPath.constData(), 0666) == 0);
    } else {
        // /dev/zero at the name: a node of its own, or the device bound over a file.
        if (mknod(plantedPath.constData(), S_IFCHR | 0666, makedev(1, 5)) != 0) {
            if (!g_bPrivateMounts) QSKIP("no device node can be made here");
            QVERIFY(WriteFile(planted, QByteArray()));
            QVERIFY(mount("/dev/zero", plantedPath.constData(), nullptr, MS_BIND, nullptr) == 0);
            bMounted = true;
        }
#endif
    }
    const auto type = EntryType(planted);

    if (file == kIni) {
        const CChildRun read = RunChild(dir.path(), {"read"});
        QVERIFY2(read.bEnded, "the reader waited");
        QCOMPARE(read.out, QByteArray("\n"));
        const CChildRun write = RunChild(dir.path(), {"write", ForSystem(QStringLiteral("/new/folder/"))});
        QVERIFY2(write.bEnded, "the writer waited");
        QCOMPARE(write.out, QByteArray("not written\n"));
    } else {
        const CChildRun log = RunChild(dir.path(), {"log", "a log line"});
        QVERIFY2(log.bEnded, "the log waited");
        QCOMPARE(log.out, QByteArray("logged\n"));
    }
    QCOMPARE(EntryType(planted), type);
    QCOMPARE(Entries(dir.path()), QStringList{file});
    if (kind.startsWith(QLatin1String("dangling"))) QVERIFY(!QFile::exists(target));
    else if (kind.contains(QLatin1String("link"))) QCOMPARE(ReadFile(target), targetBytes);
#ifdef _WIN32
    // Under Wine an ended child's current folder is let go a moment later.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(dir.path()).removeRecursively(), 5000);
#endif
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return RunChildMode(argc - 2, argv + 2);
    g_bPrivateMounts = EnterPrivateMounts();
    QCoreApplication app(argc, argv);
    SettingsFileTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "SettingsFileTest.moc"
