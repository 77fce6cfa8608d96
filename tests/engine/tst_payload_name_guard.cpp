// The disk subsystem's look at a payload name before a job on it: what stands
// under the name, which file of the torrent a job touches, and when the names
// are looked at again (after the library has let its files go, and in the new
// folder after a move).
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>

#include "engine/PayloadNameGuard.h"
#include "tests/TestFiles.h"

namespace {

const lt::storage_index_t kStorage{0};

// Two files of 32 KiB, 16 KiB pieces: pieces 0-1 are the first file, 2-3 the second.
lt::file_storage TwoFiles() {
    lt::file_storage fs;
    fs.set_piece_length(16 << 10);
    fs.add_file("payload/a.bin", 32 << 10);
    fs.add_file("payload/b.bin", 32 << 10);
    fs.set_num_pieces(4);
    return fs;
}

// What the guard says of a write into the second file.
int RefusedErrno(CPayloadNameGuard& guard) {
    const auto error = guard.Refused(kStorage, lt::peer_request{lt::piece_index_t(2), 0, 16 << 10});
    return error ? error->ec.value() : 0;
}

// Puts something under a path: "none", "file", "link", "dangling link", "fifo", "folder".
bool Plant(const QString& what, const QString& path, const QString& elsewhere) {
    if (what == "none") return true;
    if (what == "file") return WriteFile(path, "data");
    if (what == "link") return WriteFile(elsewhere, "someone's") && QFile::link(elsewhere, path);
    if (what == "dangling link") return QFile::link(elsewhere + ".gone", path);
    if (what == "fifo") return mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (what == "folder") return QDir().mkpath(path);
    return false;
}

}  // namespace

class PayloadNameGuardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whatStandsUnderTheName_data() {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<int>("error");  // errno of the refusal, 0: the job goes on
        QTest::newRow("nothing") << "none" << 0;
        QTest::newRow("a regular file") << "file" << 0;
        QTest::newRow("a link to a regular file") << "link" << ELOOP;
        QTest::newRow("a link to nowhere") << "dangling link" << ELOOP;
        QTest::newRow("a FIFO") << "fifo" << EINVAL;
        QTest::newRow("a folder") << "folder" << EISDIR;
    }
    void whatStandsUnderTheName() {
        QFETCH(QString, planted);
        QFETCH(int, error);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.path() + "/payload"));
        QVERIFY(Plant(planted, dir.path() + "/payload/b.bin", dir.path() + "/mine"));
        const lt::file_storage fs = TwoFiles();
        CPayloadNameGuard guard;
        guard.Add(kStorage, fs, dir.path().toStdString());
        const auto refused = guard.Refused(kStorage, lt::peer_request{lt::piece_index_t(2), 0, 16 << 10});
        QCOMPARE(refused ? refused->ec.value() : 0, error);
        if (refused) {
            QCOMPARE(refused->file(), lt::file_index_t(1));
            QCOMPARE(refused->operation, lt::operation_t::file_open);
        }
        // The first file is not looked at for a job on it alone; a whole piece of
        // the second is.
        QVERIFY(!guard.Refused(kStorage, lt::peer_request{lt::piece_index_t(0), 0, 16 << 10}));
        QCOMPARE(guard.Refused(kStorage, lt::piece_index_t(3)).has_value(), error != 0);
        if (planted == "link") QCOMPARE(ReadFile(dir.path() + "/mine"), QByteArray("someone's"));
    }

    // A name that passed is not looked at again until the library lets its files
    // go (then it opens them by name again), nor in a folder the files left.
    void looksAgainAfterARelease() {
        QTemporaryDir dir;
        const QString from = dir.path() + "/from", to = dir.path() + "/to";
        QVERIFY(QDir().mkpath(from + "/payload") && QDir().mkpath(to + "/payload"));
        const lt::file_storage fs = TwoFiles();
        CPayloadNameGuard guard;
        guard.Add(kStorage, fs, from.toStdString());
        QCOMPARE(RefusedErrno(guard), 0);
        QVERIFY(Plant("link", from + "/payload/b.bin", dir.path() + "/mine"));
        QCOMPARE(RefusedErrno(guard), 0);  // held open by the library since
        guard.Released(kStorage);
        QCOMPARE(RefusedErrno(guard), ELOOP);
        QCOMPARE(RefusedErrno(guard), ELOOP);  // until it is gone
        guard.Moved(kStorage, to.toStdString());
        QCOMPARE(RefusedErrno(guard), 0);
        QVERIFY(Plant("fifo", to + "/payload/a.bin", QString()));
        guard.Released(kStorage);
        QCOMPARE(RefusedErrno(guard), 0);  // the job is on the second file only
        QCOMPARE(guard.Refused(kStorage, lt::piece_index_t(1))->ec.value(), EINVAL);
        // A storage that has gone, or was never there, is not looked at.
        guard.Remove(kStorage);
        QCOMPARE(RefusedErrno(guard), 0);
    }
};

QTEST_GUILESS_MAIN(PayloadNameGuardTest)
#include "tst_payload_name_guard.moc"
