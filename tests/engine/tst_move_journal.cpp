// The journal of a move to another folder, and what a start makes of the files a
// killed program left behind in the middle of the move: every file in one folder,
// whole, with the time it had before the move, and no copy left elsewhere.
#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/MoveJournal.h"
#include "tests/PrivateMounts.h"
#include "tests/TestFiles.h"

namespace {

bool g_bPrivateMounts = false;

const QStringList kNames = {"ZQ3_Full_Setup-1.bin", "ZQ3_Full_Setup-2.bin", "ZQ3_Full_Setup-3.bin",
                            "ZQ3_Full_Setup-4.bin", "ZQ3_Full_Setup.exe"};

QByteArray Content(int i, int nBytes) {
    QByteArray data(nBytes, Qt::Uninitialized);
    for (int n = 0; n < nBytes; ++n) data[n] = char((n * 7 + i * 31) & 0xff);
    return data;
}

// A time well before the test runs, different for each file.
qint64 OldTimeMs(int i) { return QDateTime(QDate(2026, 1, 1 + i), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch(); }

bool SetTime(const QString& path, qint64 nMs) {
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(QDateTime::fromMSecsSinceEpoch(nMs, Qt::UTC), QFileDevice::FileModificationTime);
}

}  // namespace

class MoveJournalTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

private Q_SLOTS:
    void roundTrip_data() {
        QTest::addColumn<bool>("back");
        QTest::newRow("going there") << false;
        QTest::newRow("coming back") << true;
    }
    void roundTrip() {
        QFETCH(bool, back);
        SMoveJournal journal;
        journal.strFrom = m_root.path() + "/下载 100%\n第二行/";
        journal.strTo = m_root.path() + "/新文件夹/";
        for (int i = 0; i < kNames.size(); ++i) journal.files.push_back({kNames[i], {1000 + i, OldTimeMs(i)}});
        journal.files.push_back({"没有下载的文件", {}});
        journal.bBack = back;
        const auto read = ReadMoveJournal(MakeMoveJournal(journal));
        QVERIFY(read);
        QCOMPARE(*read, journal);
    }

    // A journal that an earlier program wrote, which names no direction.
    void readsTheFirstForm() {
        const QString from = m_root.path() + "/a/", to = m_root.path() + "/b/";
        const QByteArray bytes = "zq3-move 1\n" + from.toUtf8().toPercentEncoding() + "\n" +
                                 to.toUtf8().toPercentEncoding() + "\nx.bin\n12\n1700000000000\n";
        const auto read = ReadMoveJournal(bytes.toStdString());
        QVERIFY(read);
        QCOMPARE(*read, (SMoveJournal{from, to, {{"x.bin", {12, 1700000000000}}}, false}));
    }

    void damagedJournal_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray from = QFile::encodeName(m_root.path()).toPercentEncoding() + "%2Fa%2F\n";
        const QByteArray to = QFile::encodeName(m_root.path()).toPercentEncoding() + "%2Fb%2F\n";
        const QByteArray file = "x.bin\n12\n1700000000000\n";
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("another header") << "zq3-move 3\n" + from + to + "there\n" + file;
        QTest::newRow("no direction") << "zq3-move 2\n" + from + to + file;
        QTest::newRow("truncated in a line") << "zq3-move 1\n" + from + to + file.left(file.size() - 3);
        QTest::newRow("a file without its time") << "zq3-move 1\n" + from + to + "x.bin\n12\n";
        QTest::newRow("no folder to") << "zq3-move 1\n" + from;
        QTest::newRow("a relative folder") << "zq3-move 1\n" + from + "b%2F\n" + file;
        QTest::newRow("a folder without its separator") << "zq3-move 1\n" + from + to.left(to.size() - 4) + "\n";
        QTest::newRow("a name with a folder in it") << "zq3-move 1\n" + from + to + "..%2Fx.bin\n12\n1\n";
        QTest::newRow("the parent as a name") << "zq3-move 1\n" + from + to + "..\n12\n1\n";
        QTest::newRow("a size that is no number") << "zq3-move 1\n" + from + to + "x.bin\n12a\n1\n";
        QTest::newRow("a negative size") << "zq3-move 1\n" + from + to + "x.bin\n-2\n1\n";
        QByteArray many = "zq3-move 1\n" + from + to;
        for (int i = 0; i < 65; ++i) many += file;
        QTest::newRow("more files than a payload has") << many;
        QTest::newRow("longer than a journal") << "zq3-move 1\n" + from + to + QByteArray(70000, 'x') + "\n";
    }
    void damagedJournal() {
        QFETCH(QByteArray, bytes);
        QVERIFY(!ReadMoveJournal(bytes.toStdString()));
    }

    // The state of each payload file when the program was killed, one letter per
    // file: F only in the old folder, as it was (not moved yet); T only in the new
    // one, a copy with a new time (moved, its time not kept yet); t only in the new
    // one with its time kept; f only in the old one, a copy with a new time (come
    // back); C a copy under way, cut at `cut`: going there the original is in the
    // old folder and the copy in the new one, going back the other way round; N in
    // neither (its torrent was not added yet). The library sizes a copy before it
    // fills it: cut at the start it is all zeros, in the middle half there, at the
    // end whole, its original not removed yet.
    void finishCutShortMove_data() {
        QTest::addColumn<QString>("states");
        QTest::addColumn<bool>("back");     // the copies under way go back
        QTest::addColumn<QString>("cut");   // where the copy under way was cut
        QTest::addColumn<QString>("disks"); // what holds the new folder (and the old one)
        QTest::addColumn<QString>("ends");  // where the files end: "from", "to"
        QTest::newRow("killed before the first file went") << "FFFFF" << false << "" << "same" << "from";
        QTest::newRow("killed in the first copy") << "CFFFF" << false << "middle" << "same" << "from";
        QTest::newRow("killed in the third copy") << "TTCFF" << false << "middle" << "same" << "to";
        QTest::newRow("killed before an original went") << "TCFFF" << false << "end" << "same" << "to";
        QTest::newRow("killed after the last copy") << "TTTTT" << false << "" << "same" << "to";
        QTest::newRow("two torrents not added yet") << "TTFNN" << false << "" << "same" << "to";
        QTest::newRow("the rest goes to another disk") << "TTCFF" << false << "middle" << "another" << "to";
        QTest::newRow("the rest does not fit: what went comes back") << "TTFFF" << false << "" << "small" << "from";
        // Each folder on a small disk of its own: every move is a copy. Going back,
        // the new folder could not take the files once, and is never tried again,
        // though it has room now.
        for (const QString& cut : {QStringLiteral("start"), QStringLiteral("middle"), QStringLiteral("end")}) {
            QTest::addRow("going there, cut at the %s of a copy", qPrintable(cut))
                << "TtCFF" << false << cut << "two small" << "to";
            QTest::addRow("going back, cut at the %s of a copy", qPrintable(cut))
                << "fCtFt" << true << cut << "two small" << "from";
        }
        QTest::newRow("going there, cut in a copy, the rest does not fit")
            << "TtCFF" << false << "middle" << "two small, too small" << "from";
    }
    void finishCutShortMove() {
        QFETCH(QString, states);
        QFETCH(bool, back);
        QFETCH(QString, cut);
        QFETCH(QString, disks);
        QFETCH(QString, ends);
        const QString run = m_root.path() + "/" + QTest::currentDataTag();
        const QString from = QDir::toNativeSeparators(run + "/下载/");
        const QString to = QDir::toNativeSeparators(run + "/新文件夹/");
        QVERIFY(QDir().mkpath(from));
        QVERIFY(QDir().mkpath(to));
#ifndef _WIN32
        auto unmount = qScopeGuard([&] {
            umount2(QFile::encodeName(to).constData(), MNT_DETACH);
            umount2(QFile::encodeName(from).constData(), MNT_DETACH);
        });
        const auto mountSmall = [](const QString& folder, const char* size) {
            return mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, size) == 0;
        };
        if (disks != "same") {
            if (!g_bPrivateMounts) QSKIP("no private mount namespace");
            const char* toSize = disks == "small" ? "size=160k" : disks == "two small, too small" ? "size=300k"
                                 : disks == "two small"                                            ? "size=1m"
                                                                                                   : "size=4m";
            QVERIFY(mountSmall(to, toSize));
            if (disks.startsWith("two small")) QVERIFY(mountSmall(from, "size=1m"));
        }
#else
        if (disks != "same") QSKIP("no second disk made here");
#endif
        // The last files are larger, so that the small disk takes the first two
        // and not the rest.
        const auto size = [](int i) { return i < 2 ? 64 * 1024 : 128 * 1024; };
        SMoveJournal journal{from, to, {}, back};
        for (int i = 0; i < kNames.size(); ++i) {
            const QString name = kNames[i];
            const QChar state = states[i];
            if (state == 'N') {
                journal.files.push_back({name, {}});
                continue;
            }
            const QByteArray data = Content(i, size(i));
            journal.files.push_back({name, {size(i), OldTimeMs(i)}});
            // The whole file; a copy (T, f) has the time it was written.
            const bool bInTo = state == 'T' || state == 't' || (state == 'C' && back);
            const QString whole = (bInTo ? to : from) + name;
            QVERIFY(WriteFile(whole, data));
            if (state != 'T' && state != 'f') QVERIFY(SetTime(whole, OldTimeMs(i)));
            if (state == 'C') {
                QByteArray copy(size(i), '\0');
                if (cut == "middle") copy.replace(0, size(i) / 2, data.left(size(i) / 2));
                if (cut == "end") copy = data;
                QVERIFY(WriteFile((back ? from : to) + name, copy));
            }
        }

        const std::optional<QString> folder =
            FinishCutShortMove(*ReadMoveJournal(MakeMoveJournal(journal)), kNames);
        QVERIFY(folder);
        const QString kept = ends == "to" ? to : from;
        const QString other = ends == "to" ? from : to;
        QCOMPARE(*folder, kept);
        for (int i = 0; i < kNames.size(); ++i) {
            const QString name = kNames[i];
            QVERIFY2(!QFileInfo::exists(other + name), qPrintable(other + name));
            if (states[i] == 'N') {
                QVERIFY(!QFileInfo::exists(kept + name));
                continue;
            }
            QVERIFY2(ReadFile(kept + name) == Content(i, size(i)), qPrintable(name));
            QCOMPARE(StampOf(kept + name), journal.files[i].stamp);
        }
    }

    // Only payload names are touched: a journal cannot make the program move or
    // remove anything else.
    void onlyPayloadFiles() {
        const QString run = m_root.path() + "/only-payload";
        const QString from = QDir::toNativeSeparators(run + "/a/");
        const QString to = QDir::toNativeSeparators(run + "/b/");
        QVERIFY(QDir().mkpath(from));
        QVERIFY(QDir().mkpath(to));
        QVERIFY(WriteFile(to + "mine.txt", "the user's"));
        QVERIFY(WriteFile(from + "mine.txt", "the user's too"));
        QVERIFY(WriteFile(to + kNames[0], "moved"));
        SMoveJournal journal{from, to, {{"mine.txt", {10, 1}}, {kNames[0], {5, 1}}}};
        QCOMPARE(FinishCutShortMove(journal, kNames), std::optional<QString>(to));
        QCOMPARE(ReadFile(to + "mine.txt"), QByteArray("the user's"));
        QCOMPARE(ReadFile(from + "mine.txt"), QByteArray("the user's too"));
    }

    // A file whose size is not the one recorded keeps its own time.
    void keepFileTimeOnlyForTheSameSize() {
        const QString path = m_root.path() + "/size.bin";
        QVERIFY(WriteFile(path, "12345"));
        const SFileStamp now = StampOf(path);
        QVERIFY(!KeepFileTime(path, {4, OldTimeMs(0)}));
        QCOMPARE(StampOf(path), now);
        QVERIFY(KeepFileTime(path, {5, OldTimeMs(0)}));
        QCOMPARE(StampOf(path), (SFileStamp{5, OldTimeMs(0)}));
    }
};

ZQ3_TEST_MAIN_WITH_PRIVATE_MOUNTS(MoveJournalTest)

#include "tst_move_journal.moc"
