// Where the settings file and the install log live: the current directory for a
// program run from its build tree, the user's configuration and state folders
// for an installed one. The rule is checked on folder layouts made here, and
// for real by a copy of this test installed into such a layout, which writes
// both files through the engine.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <cstdio>

#include "engine/AppFiles.h"
#include "engine/InstallLog.h"
#include "engine/SettingsFile.h"
#include "tests/TestFiles.h"

namespace {

// Makes folder (and its parents) and, with bEntry, the desktop entry where the
// install puts it relative to the folder. Returns the folder.
QString MakeExeDir(const QString& strRoot, const QString& strSub, bool bEntry) {
    const QString strDir = QDir(strRoot).filePath(strSub);
    if (!QDir().mkpath(strDir)) return QString();
    if (bEntry) {
        const QString strEntry = QDir::cleanPath(strDir + QLatin1Char('/') + QLatin1String(kInstalledDesktopEntry));
        QDir().mkpath(QFileInfo(strEntry).path());
        QFile f(strEntry);
        if (!f.open(QIODevice::WriteOnly)) return QString();
        f.write("[Desktop Entry]\n");
    }
    return strDir;
}

void SetOrUnset(const char* pszName, const QString& strValue) {
    if (strValue.isNull()) qunsetenv(pszName);
    else qputenv(pszName, strValue.toLocal8Bit());
}

}  // namespace

class AppFilesTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        // The installed layout is spelled as the install makes it.
        QVERIFY(QByteArray(kInstalledDesktopEntry).startsWith("../share/applications/"));
        QVERIFY(QByteArray(kInstalledDesktopEntry).endsWith(".desktop"));
    }

    void paths_data() {
        QTest::addColumn<QString>("exeDir");      // under the temporary root
        QTest::addColumn<bool>("entry");          // the desktop entry is installed there
        QTest::addColumn<QString>("configHome");  // XDG_CONFIG_HOME (null: unset)
        QTest::addColumn<QString>("stateHome");   // XDG_STATE_HOME (null: unset)
        QTest::addColumn<QString>("settings");    // expected; "~" is HOME, "@" the root
        QTest::addColumn<QString>("log");

        const QString unset;
        QTest::newRow("build tree") << "build" << false << unset << unset << "ZQ3Downloader.ini"
                                    << "ZQ3Downloader.log";
        QTest::newRow("bin folder without the entry")
            << "usr/bin" << false << unset << unset << "ZQ3Downloader.ini" << "ZQ3Downloader.log";
        QTest::newRow("entry beside, not at the install's place")
            << "opt/zq3" << false << unset << unset << "ZQ3Downloader.ini" << "ZQ3Downloader.log";
        QTest::newRow("installed, defaults") << "usr/bin" << true << unset << unset
                                             << "~/.config/ZQ3Downloader/ZQ3Downloader.ini"
                                             << "~/.local/state/ZQ3Downloader/ZQ3Downloader.log";
        QTest::newRow("installed under /usr/local")
            << "usr/local/bin" << true << unset << unset << "~/.config/ZQ3Downloader/ZQ3Downloader.ini"
            << "~/.local/state/ZQ3Downloader/ZQ3Downloader.log";
        QTest::newRow("installed, XDG folders set")
            << "usr/bin" << true << "@/cfg" << "@/st" << "@/cfg/ZQ3Downloader/ZQ3Downloader.ini"
            << "@/st/ZQ3Downloader/ZQ3Downloader.log";
        QTest::newRow("installed, relative XDG folders are ignored")
            << "usr/bin" << true << "cfg" << "st" << "~/.config/ZQ3Downloader/ZQ3Downloader.ini"
            << "~/.local/state/ZQ3Downloader/ZQ3Downloader.log";
        QTest::newRow("installed, empty XDG folders") << "usr/bin" << true << "" << ""
                                                      << "~/.config/ZQ3Downloader/ZQ3Downloader.ini"
                                                      << "~/.local/state/ZQ3Downloader/ZQ3Downloader.log";
    }
    void paths() {
        QFETCH(QString, exeDir);
        QFETCH(bool, entry);
        QFETCH(QString, configHome);
        QFETCH(QString, stateHome);
        QFETCH(QString, settings);
        QFETCH(QString, log);
        QTemporaryDir root;
        const QString home = root.filePath(QStringLiteral("home"));
        auto expand = [&](QString s) {
            if (s.startsWith(QLatin1Char('~'))) s.replace(0, 1, home);
            if (s.startsWith(QLatin1Char('@'))) s.replace(0, 1, root.path());
            return s;
        };
        const QString dir = MakeExeDir(root.path(), exeDir, entry);
        QVERIFY(!dir.isEmpty());
        if (exeDir == QLatin1String("opt/zq3"))  // an entry, but not where the install puts it
            QVERIFY(!MakeExeDir(root.path(), QStringLiteral("opt/share/applications"), false).isEmpty());
        qputenv("HOME", home.toLocal8Bit());
        SetOrUnset("XDG_CONFIG_HOME", expand(configHome));
        SetOrUnset("XDG_STATE_HOME", expand(stateHome));

        QCOMPARE(IsInstalledLayout(dir), entry);
        QCOMPARE(AppFilePathFor(EAppFile::Settings, dir), expand(settings));
        QCOMPARE(AppFilePathFor(EAppFile::InstallLog, dir), expand(log));
    }

    // This test's own executable, from its build folder: the current directory.
    void buildTreeKeepsTheCurrentDirectory() {
        QVERIFY(!IsInstalledLayout(QCoreApplication::applicationDirPath()));
        QCOMPARE(AppFilePath(EAppFile::Settings, false), QString("ZQ3Downloader.ini"));
        QCOMPARE(AppFilePath(EAppFile::InstallLog, false), QString("ZQ3Downloader.log"));
    }

    // A copy of this executable installed into a prefix writes and reads the
    // settings file and appends to the log in the user's folders, which it
    // creates, and leaves its current directory alone.
    void installedCopyUsesTheUserFolders() {
        const QString prefixBin = MakeExeDir(m_root.path(), QStringLiteral("prefix/bin"), true);
        QVERIFY(!prefixBin.isEmpty());
        const QString copy = prefixBin + QStringLiteral("/ZQ3Downloader");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        const QString cwd = m_root.filePath(QStringLiteral("cwd"));
        const QString home = m_root.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(cwd));
        QVERIFY(QDir().mkpath(home));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        env.insert(QStringLiteral("ZQ3_APPFILES_CHILD"), QStringLiteral("1"));
        for (int nRun = 0; nRun < 2; ++nRun) {
            QProcess child;
            child.setProcessEnvironment(env);
            child.setWorkingDirectory(cwd);
            child.start(copy, {});
            QVERIFY(child.waitForFinished(30000));
            QCOMPARE(child.exitCode(), 0);
            QCOMPARE(child.readAllStandardOutput(), QByteArray("/srv/游戏/\n"));
        }
        QCOMPARE(ReadFile(home + QStringLiteral("/.config/ZQ3Downloader/ZQ3Downloader.ini")),
                 QByteArray("[DOWNLOADER]\r\nLAST_SAVE_PATH=/srv/游戏/\r\n"));
        QCOMPARE(ReadFile(home + QStringLiteral("/.local/state/ZQ3Downloader/ZQ3Downloader.log")),
                 QByteArray("a log line\r\na log line\r\n"));
        QCOMPARE(QDir(cwd).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariable("ZQ3_APPFILES_CHILD") == QLatin1String("1")) {
        // The installed copy: what the engine does when a folder is confirmed and
        // when the setup program is launched.
        std::setlocale(LC_ALL, "C.UTF-8");
        WriteLastSavePath(QStringLiteral("/srv/游戏/"));
        WriteLog("a log line");
        std::printf("%s\n", ReadLastSavePath().toUtf8().constData());
        return 0;
    }
    AppFilesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_files.moc"
