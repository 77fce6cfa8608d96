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

}  // namespace

class MoveJournalTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

private Q_SLOTS:
    void roundTrip() {
        SMoveJournal journal;
        journal.strFrom = m_root.path() + "/下载 100%\n第二行/";
        journal.strTo = m_root.path() + "/新文件夹/";
        for (int i = 0; i < kNames.size(); ++i) journal.files.push_back({kNames[i], {1000 + i, OldTimeMs(i)}});
        journal.files.push_back({"没有下载的文件", {}});
        const auto read = ReadMoveJournal(MakeMoveJournal(journal));
        QVERIFY(read);
        QCOMPARE(*read, journal);
    }

    void damagedJournal_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray from = QFile::encodeName(m_root.path()).toPercentEncoding() + "%2Fa%2F\n";
        const QByteArray to = QFile::encodeName(m_root.path()).toPercentEncoding() + "%2Fb%2F\n";
        const QByteArray file = "x.bin\n12\n1700000000000\n";
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("another header") << "zq3-move 2\n" + from + to + file;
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
    // file: F only in the old folder (not moved yet), T only in the new one
    // (moved, by a copy with a new time), B in both (a copy begun, or finished
    // before the original went), N in neither (its torrent was not added yet).
    void finishCutShortMove_data() {
        QTest::addColumn<QString>("states");
        QTest::addColumn<QString>("disk");  // what holds the new folder
        QTest::addColumn<QString>("ends");  // where the files end: "from", "to"
        QTest::newRow("killed before the first file went") << "FFFFF" << "same" << "from";
        QTest::newRow("killed in the first copy") << "BFFFF" << "same" << "from";
        QTest::newRow("killed in the third copy") << "TTBFF" << "same" << "to";
        QTest::newRow("killed before an original went") << "TBFFF" << "same" << "to";
        QTest::newRow("killed after the last copy") << "TTTTT" << "same" << "to";
        QTest::newRow("two torrents not added yet") << "TTFNN" << "same" << "to";
        QTest::newRow("the rest goes to another disk") << "TTBFF" << "another" << "to";
        QTest::newRow("the rest does not fit: what went comes back") << "TTFFF" << "small" << "from";
    }
    void finishCutShortMove() {
        QFETCH(QString, states);
        QFETCH(QString, disk);
        QFETCH(QString, ends);
        const QString run = m_root.path() + "/" + QTest::currentDataTag();
        const QString from = QDir::toNativeSeparators(run + "/下载/");
        const QString to = QDir::toNativeSeparators(run + "/新文件夹/");
        QVERIFY(QDir().mkpath(from));
        QVERIFY(QDir().mkpath(to));
#ifndef _WIN32
        auto unmount = qScopeGuard([&] { umount2(QFile::encodeName(to).constData(), MNT_DETACH); });
        if (disk != "same") {
            if (!g_bPrivateMounts) QSKIP("no private mount namespace");
            const QByteArray size = disk == "small" ? "size=160k" : "size=4m";
            QVERIFY(mount("tmpfs", QFile::encodeName(to).constData(), "tmpfs", 0, size.constData()) == 0);
        }
#else
        if (disk != "same") QSKIP("no second disk made here");
#endif
        // The last two files are larger, so that the small disk takes the first
        // two and not the rest.
        const auto size = [](int i) { return i < 2 ? 64 * 1024 : 128 * 1024; };
        SMoveJournal journal{from, to, {}};
        for (int i = 0; i < kNames.size(); ++i) {
            const QString name = kNames[i];
            const QChar state = states[i];
            if (state == 'N') {
                journal.files.push_back({name, {}});
                continue;
            }
            QVERIFY(WriteFile(from + name, Content(i, size(i))));
            QFile original(from + name);
            QVERIFY(original.open(QIODevice::ReadWrite));
            QVERIFY(original.setFileTime(QDateTime::fromMSecsSinceEpoch(OldTimeMs(i), Qt::UTC),
                                         QFileDevice::FileModificationTime));
            original.close();
            journal.files.push_back({name, StampOf(from + name)});
            QCOMPARE(journal.files.back().stamp.nMTimeMs, OldTimeMs(i));
            if (state == 'T') QVERIFY(QFile::rename(from + name, to + name));
            if (state == 'T' || state == 'B') {
                // The library's copy: a new time; a copy begun holds only a part.
                const QByteArray data = Content(i, size(i));
                QVERIFY(WriteFile(to + name, state == 'B' ? data.left(size(i) / 3) : data));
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
