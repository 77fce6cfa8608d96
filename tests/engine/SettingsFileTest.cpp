// The settings file: what the reader takes from a file, and what is written.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/PrivateMounts.h"
#include <clocale>

#include "engine/IniReader.h"
#include "engine/SettingsFile.h"

namespace {

const QString kIni = QStringLiteral("ZQ3Downloader.ini");

// A private mount namespace, entered before any thread exists, lets the test
// mount a read-only folder: as root, a read-only file mode does not stop writes.
bool g_bPrivateMounts = false;

QByteArray ReadIni() {
    QFile f(kIni);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteIni(const QByteArray& bytes) {
    QFile::remove(kIni);
    if (bytes.isNull()) return;
    QFile f(kIni);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

class SettingsFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void reads_data();
    void reads();
    void writesExactBytes_data();
    void writesExactBytes();
    void readOnlyFileIsMissingAndKept();

private:
    QTemporaryDir m_cwd;
};

void SettingsFileTest::initTestCase() {
    QVERIFY(m_cwd.isValid());
    QVERIFY(QDir::setCurrent(m_cwd.path()));
}

void SettingsFileTest::init() {
    QVERIFY(std::setlocale(LC_ALL, "C.UTF-8"));
    QFile::remove(kIni);
}

void SettingsFileTest::reads_data() {
    QTest::addColumn<QByteArray>("file");  // null: no file
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("CR LF") << QByteArray("[DOWNLOADER]\r\nLAST_SAVE_PATH=/data/games/\r\n")
                           << QByteArray("/data/games/");
    QTest::newRow("LF") << QByteArray("[DOWNLOADER]\nLAST_SAVE_PATH=/data/games/\n")
                        << QByteArray("/data/games/");
    QTest::newRow("no newline at the end")
        << QByteArray("[DOWNLOADER]\r\nLAST_SAVE_PATH=/data/games/") << QByteArray("/data/games/");
    QTest::newRow("spaces and tabs around lines")
        << QByteArray(" \t[DOWNLOADER]\t \r\n\t  LAST_SAVE_PATH=/data/games/ \t\r\n")
        << QByteArray("/data/games/");
    QTest::newRow("blank and white-space lines")
        << QByteArray("\r\n\n[DOWNLOADER]\r\n \t\r\n\r\nLAST_SAVE_PATH=/a/\r\n") << QByteArray("/a/");
    QTest::newRow("space after the equals sign stays")
        << QByteArray("[DOWNLOADER]\r\nLAST_SAVE_PATH= /a b/\r\n") << QByteArray(" /a b/");
    QTest::newRow("space before the equals sign is the skipped character")
        << QByteArray("[DOWNLOADER]\r\nLAST_SAVE_PATH =/a/\r\n") << QByteArray("=/a/");
    QTest::newRow("any fifteenth character is skipped")
        << QByteArray("[DOWNLOADER]\r\nLAST_SAVE_PATHS/a/\r\n") << QByteArray("/a/");
    QTest::newRow("bare key line passed over")
        << QByteArray("[DOWNLOADER]\r\nLAST_SAVE_PATH\r\nLAST_SAVE_PATH=/b/\r\n") << QByteArray("/b/");
    QTest::newRow("nothing after the equals sign")
        << QByteArray("[DOWNLOADER]\r\nLAST_SAVE_PATH=\r\nLAST_SAVE_PATH=/b/\r\n") << QByteArray("");
    QTest::newRow("value before the header")
        << QByteArray("LAST_SAVE_PATH=/a/\r\n[DOWNLOADER]\r\n") << QByteArray("");
    QTest::newRow("value before and after the header")
        << QByteArray("LAST_SAVE_PATH=/a/\r\n[DOWNLOADER]\r\nLAST_SAVE_PATH=/b/\r\n")
        << QByteArray("/b/");
    QTest::newRow("another header before the key")
        << QByteArray("[DOWNLOADER]\r\n[OTHER]\r\nLAST_SAVE_PATH=/a/\r\n") << QByteArray("");
    QTest::newRow("key in another section first")
        << QByteArray("[OTHER]\r\nLAST_SAVE_PATH=/a/\r\n[DOWNLOADER]\r\nLAST_SAVE_PATH=/b/\r\n")
        << QByteArray("/b/");
    QTest::newRow("other keys in the section")
        << QByteArray("[DOWNLOADER]\r\nLAST=1\r\nLAST_SAVE=2\r\nLAST_SAVE_PATH=/c/\r\n")
        << QByteArray("/c/");
    QTest::newRow("key in lower case") << QByteArray("[DOWNLOADER]\r\nlast_save_path=/a/\r\n")
                                       << QByteArray("/a/");
    QTest::newRow("key in mixed case") << QByteArray("[DOWNLOADER]\r\nLast_Save_Path=/a/\r\n")
                                       << QByteArray("/a/");
    QTest::newRow("header in lower case")
        << QByteArray("[downloader]\r\nLAST_SAVE_PATH=/a/\r\n") << QByteArray("");
    QTest::newRow("header with inner space")
        << QByteArray("[ DOWNLOADER ]\r\nLAST_SAVE_PATH=/a/\r\n") << QByteArray("");
    QTest::newRow("folder in Chinese")
        << QByteArray("[DOWNLOADER]\r\nLAST_SAVE_PATH=/数据/游戏/\r\n")
        << QByteArray("/数据/游戏/");
    QTest::newRow("empty file") << QByteArray("") << QByteArray("");
    QTest::newRow("no file") << QByteArray() << QByteArray("");
}

void SettingsFileTest::reads() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, value);
    WriteIni(file);
    const CIniReader reader;
    QCOMPARE(QByteArray::fromStdString(reader.ReadLastSavePath()), value);
    QCOMPARE(ReadLastSavePath(), QString::fromUtf8(value));
}

void SettingsFileTest::writesExactBytes_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("before");  // null: no file
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("new file") << QByteArray("C.UTF-8") << QByteArray() << "/data/games/"
                              << QByteArray("[DOWNLOADER]\r\nLAST_SAVE_PATH=/data/games/\r\n");
    QTest::newRow("longer file replaced")
        << QByteArray("C.UTF-8")
        << QByteArray("[DOWNLOADER]\r\nLAST_SAVE_PATH=/a/very/long/old/folder/\r\n[X]\r\nY=1\r\n")
        << "/b/" << QByteArray("[DOWNLOADER]\r\nLAST_SAVE_PATH=/b/\r\n");
    QTest::newRow("Chinese in a UTF-8 locale")
        << QByteArray("C.UTF-8") << QByteArray() << "/数据/游戏/"
        << QByteArray("[DOWNLOADER]\r\nLAST_SAVE_PATH=/数据/游戏/\r\n");
    QTest::newRow("Chinese in an ASCII locale")
        << QByteArray("C") << QByteArray() << "/数据/游戏/"
        << QByteArray("[DOWNLOADER]\r\nLAST_SAVE_PATH=/?\?/?\?/\r\n");
    QTest::newRow("root") << QByteArray("C.UTF-8") << QByteArray() << "/"
                          << QByteArray("[DOWNLOADER]\r\nLAST_SAVE_PATH=/\r\n");
}

void SettingsFileTest::writesExactBytes() {
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, before);
    QFETCH(QString, folder);
    QFETCH(QByteArray, bytes);
    QVERIFY(std::setlocale(LC_ALL, locale.constData()));
    WriteIni(before);
    WriteLastSavePath(folder);
    QCOMPARE(ReadIni(), bytes);
    // What was written reads back (as the locale holds it).
    QCOMPARE(ReadLastSavePath(), QString::fromUtf8(bytes.mid(29, bytes.size() - 31)));
}

void SettingsFileTest::readOnlyFileIsMissingAndKept() {
    const QByteArray remembered = "[DOWNLOADER]\r\nLAST_SAVE_PATH=/data/games/\r\n";
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    WriteIni(remembered);
    QVERIFY(QFile::setPermissions(kIni, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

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
    auto cleanup = qScopeGuard([&] {
        QDir::setCurrent(m_cwd.path());
        if (bMounted) umount2(path.constData(), MNT_DETACH);
    });

    QCOMPARE(ReadIni(), remembered);  // readable...
    const CIniReader reader;
    QVERIFY(reader.m_vecLines.empty());  // ...but treated as missing
    QVERIFY(ReadLastSavePath().isEmpty());

    WriteLastSavePath(QStringLiteral("/new/"));
    QCOMPARE(ReadIni(), remembered);
}

ZQ3_TEST_MAIN_WITH_PRIVATE_MOUNTS(SettingsFileTest)

#include "SettingsFileTest.moc"
