// The payload set loaded from the metainfo resources, and the save-folder procedure.
#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <memory>

#include "engine/DownloadEngine.h"
#include "engine/PayloadTable.h"
#include "tests/engine/EngineTestAccess.h"
#include "tests/TestLocale.h"
#include "tools/deploy/Deployment.h"

namespace {

// Drives the engine through two jobs: loading the five torrents from their metainfo resources, and
// settling on a save folder through questions, a free-space lookup and the settings file. Each
// case gets a fresh engine from init and attaches a QuestionRecorder, which answers the engine's
// questions and logs them in order. After an action, Settle lets queued questions and answers run.
// Then the log, the engine's state and, in the folder cases, the settings file's bytes are
// compared with what is expected. The settings file has a relative name, so the current directory
// has to be the temporary one before it is touched.
const char kIni[] = "ZQ3Downloader.ini";
// The constants below are whole log lines: the first word is the prefix QuestionRecorder puts
// before the engine's own text.
const QString kBrowse = QStringLiteral("browse 设置下载保存的路径");
// The figure is the total of the full-size set, so this line fits only cases that keep the
// engine's default resources.
const QString kNoSpace = QStringLiteral("warn 需要6.70GB空间，当前磁盘空间不足，请保存到其他盘！");

QString AskText(const QString& strFolder) {
    return QStringLiteral("ask 上次下载保存路径“") + strFolder +
           QStringLiteral("”，是否继续上次下载？");
}

QByteArray IniBytes(const QByteArray& folder) {
    return "[DOWNLOADER]\r\nLAST_SAVE_PATH=" + folder + "\r\n";
}

// A settings file given in UTF-8 with '/' as this system's program writes it:
// on Windows in the ANSI code page with '\'.
QByteArray SystemBytes(const QByteArray& utf8) {
    // A null array must stay null, since WriteIni takes it to mean that no file exists. The whole
    // file text can go through the separator change because the header and the key contain no
    // slash.
    return utf8.isNull() ? utf8 : QFile::encodeName(QDir::toNativeSeparators(QString::fromUtf8(utf8)));
}

#ifdef _WIN32
const QByteArray kRemembered = "C:\\data\\games\\";
#else
const QByteArray kRemembered = "/data/games/";
#endif

// The settings file's bytes, or a null array when there is none.
QByteArray ReadIni() {
    QFile f(QString::fromLatin1(kIni));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

void WriteIni(const QByteArray& bytes) {
    // The old file goes first, so a null argument leaves none behind.
    QFile::remove(QString::fromLatin1(kIni));
    if (bytes.isNull()) return;
    QFile f(QString::fromLatin1(kIni));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// Qt Test runs init before each data row as well as before each plain case, so no row sees the
// engine or the settings file of another.
class PayloadSetTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void loadsFiveTorrentsInResourceOrder();
    void loadsAgainAfterCancelledChoice();
    void loadsAnotherResourceSet();
    void badResourceStopsTheProcedure_data();
    void badResourceStopsTheProcedure();
    void folderProcedure_data();
    void folderProcedure();

private:
    // Declared before the engine, so it is destroyed after it: the last case's engine is gone
    // before its folder is deleted.
    QTemporaryDir m_cwd;  // the settings file lives in the current directory
    std::unique_ptr<CDownloadEngine> m_pEngine;
};

using A = CEngineTestAccess;

void PayloadSetTest::initTestCase() {
    QVERIFY(m_cwd.isValid());
    QVERIFY(QDir::setCurrent(m_cwd.path()));
    // The settings file is in the locale's character set; make it UTF-8 here.
    QVERIFY(UseTestLocale());
}

void PayloadSetTest::init() {
    // Every case starts from an engine that has chosen nothing yet, made once the
    // previous case's is gone: one session at a time, as in the program.
    m_pEngine.reset();
    // The reset above is needed: assignment alone would construct the new engine while the old one
    // still existed.
    m_pEngine = std::make_unique<CDownloadEngine>();
    // A folder saved by the previous case would otherwise be offered in this one and add a
    // question to its log.
    QFile::remove(QString::fromLatin1(kIni));
}

void PayloadSetTest::loadsFiveTorrentsInResourceOrder() {
    QuestionRecorder modal(*m_pEngine);
    CDownloadEngine& engine = *m_pEngine;
    QVERIFY(A::LoadTorrents(engine));
    QCOMPARE(A::Torrents(engine).size(), std::size_t(5));
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(A::Torrents(engine)[i]->name(), std::string(kPayloadTable[i].pszName));
        QCOMPARE(A::Torrents(engine)[i]->total_size(), kPayloadTable[i].nBytes);
    }
    // Compares the pointers: the active torrent is the last entry of the list itself, not an equal
    // copy.
    QCOMPARE(A::ActiveTorrent(engine), A::Torrents(engine)[4]);
    QCOMPARE(A::TotalSize(engine), 7199160286.0);
    // 7199160286 / 1073741824 is about 6.705, shown with two decimals as 6.70.
    QCOMPARE(A::TotalSizeText(engine), QStringLiteral("6.70GB"));
    // Questions may arrive through the event loop, so an empty log proves nothing until it has
    // run.
    Settle();
    QVERIFY(modal.log.isEmpty());
}

void PayloadSetTest::loadsAgainAfterCancelledChoice() {
    QuestionRecorder modal(*m_pEngine);  // no folder remembered, browser cancelled
    CDownloadEngine& engine = *m_pEngine;
    engine.ChooseSavePath();
    Settle();
    QCOMPARE(modal.log, QStringList{kBrowse});
    QVERIFY(!engine.IsSavePathReady());
    // The second run loads the set again. It has to replace the first result: appending would give
    // ten torrents and twice the total.
    engine.ChooseSavePath();
    Settle();
    QCOMPARE(A::Torrents(engine).size(), std::size_t(5));
    QCOMPARE(A::TotalSize(engine), 7199160286.0);
    QCOMPARE(A::TotalSizeText(engine), QStringLiteral("6.70GB"));
}

void PayloadSetTest::loadsAnotherResourceSet() {
    QuestionRecorder modal(*m_pEngine);
    QTemporaryDir dir;
    std::string strError;
    QVERIFY2(WriteMetainfoFiles(dir.path().toStdString(), DeployScale::Tiny,
                                "http://127.0.0.1:6969/announce", "http://127.0.0.1:8080/",
                                &strError),
             strError.c_str());
    CDownloadEngine& engine = *m_pEngine;
    // The engine puts each resource's number in place of %1, giving names such as 1053.torrent.
    engine.SetTorrentResource(dir.path() + QStringLiteral("/%1.torrent"));
    QVERIFY(A::LoadTorrents(engine));
    const DeployLayout tiny = LayoutFor(DeployScale::Tiny);
    double dTotal = 0;
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(A::Torrents(engine)[i]->name(), tiny[i].strName);
        QCOMPARE(A::Torrents(engine)[i]->total_size(), tiny[i].nBytes);
        dTotal += static_cast<double>(tiny[i].nBytes);
    }
    QCOMPARE(A::TotalSize(engine), dTotal);
    // The unit follows the size: this set totals less than a megabyte, so the text is in KB where
    // the full set's is in GB.
    QCOMPARE(A::TotalSizeText(engine), QStringLiteral("742.38KB"));
    Settle();
    QVERIFY(modal.log.isEmpty());
}

void PayloadSetTest::badResourceStopsTheProcedure_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");
    // Only an absent resource gives this message. One that exists but cannot be parsed, even an
    // empty one, gives the other.
    QTest::newRow("third missing") << "missing" << "warn 载入种子失败!";
    QTest::newRow("third not bencoded") << "garbage" << "warn 载入种子发生异常!";
    QTest::newRow("third cut short") << "truncated" << "warn 载入种子发生异常!";
    QTest::newRow("third empty") << "empty" << "warn 载入种子发生异常!";
    // The content for this row is well-formed bencoding, a dictionary whose single entry is a
    // 30-byte announce string, so it is the absent info dictionary that makes loading fail.
    QTest::newRow("third without info") << "noinfo" << "warn 载入种子发生异常!";
}

void PayloadSetTest::badResourceStopsTheProcedure() {
    QFETCH(QString, damage);
    QFETCH(QString, message);
    QTemporaryDir dir;
    std::string strError;
    QVERIFY(WriteMetainfoFiles(dir.path().toStdString(), DeployScale::Tiny,
                               "http://127.0.0.1:6969/announce", "http://127.0.0.1:8080/",
                               &strError));
    // The damaged file sits in the middle of the set, with valid ones on both sides, so the check
    // for an empty list below shows that a partly loaded set is not kept.
    const QString strThird = dir.path() + QStringLiteral("/1053.torrent");
    QFile third(strThird);
    QVERIFY(third.open(QIODevice::ReadOnly));
    const QByteArray good = third.readAll();
    third.close();
    QFile::remove(strThird);
    QByteArray bytes;
    if (damage == "garbage") bytes = "this is not a metainfo file";
    else if (damage == "truncated") bytes = good.left(good.size() / 2);
    else if (damage == "empty") bytes = "";
    else if (damage == "noinfo") bytes = "d8:announce30:http://127.0.0.1:6969/announcee";
    // For "missing" the file stays removed. The other kinds write it anew, "empty" with zero
    // bytes.
    if (damage != "missing") {
        QVERIFY(third.open(QIODevice::WriteOnly));
        third.write(bytes);
        third.close();
    }
    // A remembered folder that must not be offered when loading fails.
    WriteIni(IniBytes(kRemembered));

    QuestionRecorder modal(*m_pEngine);
    // If the remembered folder were offered after all, this answer would accept it, and both the
    // log and the save path would show it.
    modal.nYesNoAnswer = IDYES;
    CDownloadEngine& engine = *m_pEngine;
    engine.SetTorrentResource(dir.path() + QStringLiteral("/%1.torrent"));
    QVERIFY(!A::LoadTorrents(engine));
    Settle();
    QCOMPARE(modal.log, QStringList{message});
    QVERIFY(A::Torrents(engine).empty());

    // Cleared so that the next comparison sees only what ChooseSavePath causes: it loads the set
    // itself, gives the same single warning and stops before any folder question.
    modal.log.clear();
    engine.ChooseSavePath();
    Settle();
    QCOMPARE(modal.log, QStringList{message});
    QVERIFY(!engine.IsSavePathReady());
    QVERIFY(engine.SavePath().isEmpty());
    QCOMPARE(ReadIni(), IniBytes(kRemembered));
}

void PayloadSetTest::folderProcedure_data() {
    const double dTotal = 7199160286.0;
    QTest::addColumn<QByteArray>("iniBefore");    // null: no settings file
    QTest::addColumn<int>("yesNo");               // answer to the continue question
    QTest::addColumn<QString>("browsed");         // folder chosen; empty: cancelled
    QTest::addColumn<double>("freeBytes");        // -1: unknown
    // Lookups share the list with the questions, so a row also fixes when the disk is checked
    // relative to each question.
    QTest::addColumn<QStringList>("questions");   // questions asked, free-space lookups
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QString>("savePath");
    QTest::addColumn<QByteArray>("iniAfter");

    // "@" stands for the test's own folder, where the folders are made. The
    // engine spells folders with the system's separators; the browser may give '/'.
    QTest::newRow("remembered folder accepted, room enough")
        << IniBytes("@/data/games/") << IDYES << "" << dTotal
        << QStringList{AskText("@/data/games/"), "free @/data/games/"} << true << "@/data/games/"
        << IniBytes("@/data/games/");
    // Lack of room in an accepted remembered folder leads on to the browser, while a folder that
    // comes out of the browser step without room ends the procedure, as in the "not enough space"
    // rows. The file keeps its old entry in both cases.
    QTest::newRow("remembered folder accepted without room: the browser, then nothing")
        << IniBytes("@/data/games/") << IDYES << "" << 0.0
        << QStringList{AskText("@/data/games/"), "free @/data/games/", kNoSpace, kBrowse} << false
        << "" << IniBytes("@/data/games/");
    // The slash is added before the question is asked, so the question, the lookup and the
    // rewritten file all show the same spelling.
    QTest::newRow("remembered folder without slash gets one")
        << IniBytes("@/data/games") << IDYES << "" << dTotal
        << QStringList{AskText("@/data/games/"), "free @/data/games/"} << true << "@/data/games/"
        << IniBytes("@/data/games/");
    // Cancelling the browser after declining falls back to the remembered folder. With nothing
    // remembered, the next cancelled row ends without a folder.
    QTest::newRow("declined, browser cancelled: remembered folder after a disk check")
        << IniBytes("@/data/games/") << IDNO << "" << dTotal
        << QStringList{AskText("@/data/games/"), kBrowse, "free @/data/games/"} << true
        << "@/data/games/" << IniBytes("@/data/games/");
    QTest::newRow("declined, new folder chosen")
        << IniBytes("@/data/games/") << IDNO << "@/mnt/新下载" << dTotal + 1
        << QStringList{AskText("@/data/games/"), kBrowse, "free @/mnt/新下载/"} << true
        << "@/mnt/新下载/" << IniBytes("@/mnt/新下载/");
    // The yes answer has no effect here: without a remembered folder the continue question is not
    // asked.
    QTest::newRow("nothing remembered, browser cancelled")
        << QByteArray() << IDYES << "" << dTotal << QStringList{kBrowse} << false << ""
        << QByteArray();
    QTest::newRow("nothing remembered, folder chosen")
        << QByteArray() << IDYES << "@/home/u/Downloads" << dTotal
        << QStringList{kBrowse, "free @/home/u/Downloads/"} << true << "@/home/u/Downloads/"
        << IniBytes("@/home/u/Downloads/");
    // One byte short, 7199160285 against 7199160286, is refused, and the refused folder is not
    // written to the file. The "exactly the total" row is the other side of this limit.
    QTest::newRow("not enough space")
        << QByteArray() << IDYES << "@/small" << dTotal - 1
        << QStringList{kBrowse, "free @/small/", kNoSpace} << false << "" << QByteArray();
    QTest::newRow("declined, cancelled, not enough space: old file kept")
        << IniBytes("@/data/games/") << IDNO << "" << 1e9
        << QStringList{AskText("@/data/games/"), kBrowse, "free @/data/games/", kNoSpace}
        << false << "" << IniBytes("@/data/games/");
    QTest::newRow("free space exactly the total passes")
        << QByteArray() << IDYES << "@/exact" << dTotal
        << QStringList{kBrowse, "free @/exact/"} << true << "@/exact/" << IniBytes("@/exact/");
    // -1 is less than the total but means that the size could not be found out, so it must not
    // count as a full disk.
    QTest::newRow("unknown free space passes")
        << QByteArray() << IDYES << "@/gone" << -1.0 << QStringList{kBrowse, "free @/gone/"}
        << true << "@/gone/" << IniBytes("@/gone/");
    QTest::newRow("trailing slashes become one")
        << QByteArray() << IDYES << "@/many///" << dTotal << QStringList{kBrowse, "free @/many/"}
        << true << "@/many/" << IniBytes("@/many/");
    // An entry with no value counts as nothing remembered, so no question with an empty folder
    // appears.
    QTest::newRow("remembered empty value: straight to the browser")
        << IniBytes("") << IDYES << "@/new" << dTotal << QStringList{kBrowse, "free @/new/"}
        << true << "@/new/" << IniBytes("@/new/");
}

void PayloadSetTest::folderProcedure() {
    QFETCH(QByteArray, iniBefore);
    QFETCH(int, yesNo);
    QFETCH(QString, browsed);
    QFETCH(double, freeBytes);
    QFETCH(QStringList, questions);
    QFETCH(bool, ready);
    QFETCH(QString, savePath);
    QFETCH(QByteArray, iniAfter);

    // The folders live in the test's own folder.
    const QString root = m_cwd.path();
    // Takes its text by value, so the replacement works on a copy.
    auto here = [&](QString text) { return text.replace(QLatin1Char('@'), root); };
    iniBefore = SystemBytes(iniBefore.replace('@', root.toUtf8()));
    iniAfter = SystemBytes(iniAfter.replace('@', root.toUtf8()));
    // Left with forward slashes on purpose: turning them into the system's separators is the
    // engine's part.
    browsed = here(browsed);
    savePath = QDir::toNativeSeparators(here(savePath));
    for (QString& q : questions) q = QDir::toNativeSeparators(here(q));

    WriteIni(iniBefore);
    // The remembered folder is there (one that is gone: tst_save_folder).
    QVERIFY(QDir().mkpath(root + "/data/games"));
    QuestionRecorder modal(*m_pEngine);
    modal.nYesNoAnswer = yesNo;
    modal.strBrowseFolder = browsed;
    CDownloadEngine& engine = *m_pEngine;
    // The stub replaces the real disk query and logs into the recorder's list. It refers to locals
    // of this function, so lookups have to happen before it returns.
    A::SetFreeDiskBytes(engine, [&](const QString& strPath) {
        modal.log << QStringLiteral("free ") + strPath;
        return static_cast<long long>(freeBytes);
    });

    engine.ChooseSavePath();
    Settle();
    QCOMPARE(modal.log, questions);
    QCOMPARE(engine.IsSavePathReady(), ready);
    QCOMPARE(engine.SavePath(), savePath);
    // Also checks rows that end without a folder, where the file must be as it was before, or
    // still absent.
    QCOMPARE(ReadIni(), iniAfter);
}

// Provides the main function with the application object that Settle needs to process events.
QTEST_MAIN(PayloadSetTest)
#include "PayloadSetTest.moc"
