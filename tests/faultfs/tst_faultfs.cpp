// The test file system itself: a power cut leaves the backing folder with
// exactly what was made durable (file data by fsync, names by their folder's
// fsync) and drops the rest; reads and writes fail where told; writes past a
// fill fail with ENOSPC; the disk models account seeks and transfers as a hard
// disk and a USB stick would. Small files, run on every build.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>

#include "tests/FaultMount.h"
#include "tests/PrivateMounts.h"
#include "tests/TestFiles.h"

bool g_bPrivateMounts = false;

namespace {

QByteArray Path(const QString& s) { return QFile::encodeName(s); }

// Runs one step of a scenario in the mounted folder; errno when it failed, 0 when not.
// write PATH OFFSET TEXT | fsync PATH | fsyncdir PATH | mkdir PATH | rename FROM TO |
// unlink PATH | truncate PATH SIZE | mmap PATH OFFSET TEXT | msync PATH OFFSET TEXT
int RunStep(const QString& root, const QString& step) {
    const QStringList w = step.split(' ');
    const QByteArray a = Path(root + "/" + w.value(1)), b = Path(root + "/" + w.value(2));
    errno = 0;
    const QString& op = w[0];
    if (op == "write") {
        const int fd = open(a.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return errno;
        const QByteArray text = w[3].toUtf8();
        const bool bOk = pwrite(fd, text.constData(), size_t(text.size()), w[2].toLongLong()) == text.size();
        const int e = errno;
        close(fd);
        return bOk ? 0 : e;
    }
    if (op == "fsync" || op == "fsyncdir") {
        const int fd = open(a.constData(), (op == "fsync" ? O_RDONLY : O_RDONLY | O_DIRECTORY) | O_CLOEXEC);
        if (fd < 0) return errno;
        const int r = fsync(fd) == 0 ? 0 : errno;
        close(fd);
        return r;
    }
    if (op == "mkdir") return mkdir(a.constData(), 0755) == 0 ? 0 : errno;
    if (op == "rename") return rename(a.constData(), b.constData()) == 0 ? 0 : errno;
    if (op == "unlink") return unlink(a.constData()) == 0 ? 0 : errno;
    if (op == "truncate") return truncate(a.constData(), w[2].toLongLong()) == 0 ? 0 : errno;
    if (op == "mmap" || op == "msync") {
        const int fd = open(a.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return errno;
        struct stat st {};
        fstat(fd, &st);
        void* p = mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        int r = p == MAP_FAILED ? errno : 0;
        if (r == 0) {
            const QByteArray text = w[3].toUtf8();
            memcpy(static_cast<char*>(p) + w[2].toLongLong(), text.constData(), size_t(text.size()));
            if (op == "msync" && msync(p, size_t(st.st_size), MS_SYNC) != 0) r = errno;
            munmap(p, size_t(st.st_size));
        }
        close(fd);
        return r;
    }
    return EINVAL;
}

}  // namespace

class FaultFsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_nRun = 0;

    // A backing folder with old.txt ("durable"), d/ and d/in.txt ("inside") and
    // sparse.bin (8 MiB, all hole), all on the disk before the mount; the mount
    // is started over it.
    bool Prepare(CFaultMount& fs, const QStringList& options = {}) {
        const QString backing = m_dir.path() + QStringLiteral("/back%1").arg(++m_nRun);
        if (!QDir().mkpath(backing + "/d") || !WriteFile(backing + "/old.txt", "durable") ||
            !WriteFile(backing + "/d/in.txt", "inside"))
            return false;
        QFile sparse(backing + "/sparse.bin");
        if (!sparse.open(QIODevice::WriteOnly) || !sparse.resize(8 << 20)) return false;
        sparse.close();
        return fs.Start(backing, m_dir.path() + QStringLiteral("/mnt%1").arg(m_nRun), options);
    }

    // The steps, a power cut, then each path holds its text ("=TEXT") or is gone ("!").
    void CheckCut(const QStringList& steps, const QStringList& after, const QStringList& options) {
        CFaultMount fs;
        QVERIFY(Prepare(fs, options));
        for (const QString& step : steps) QVERIFY2(RunStep(fs.MountPoint(), step) == 0, qPrintable(step));
        QVERIFY(fs.Cut().endsWith("ok cut on command"));
        // Nothing is taken after the cut.
        QCOMPARE(RunStep(fs.MountPoint(), "write later.txt 0 late"), EIO);
        QVERIFY(fs.Unmount());
        for (const QString& expect : after) {
            if (expect.endsWith('!')) {
                const QString path = fs.Backing() + "/" + expect.chopped(1);
                QVERIFY2(!QFileInfo::exists(path), qPrintable(expect));
            } else {
                const qsizetype eq = expect.indexOf('=');
                const QString path = fs.Backing() + "/" + expect.left(eq);
                QVERIFY2(QFileInfo::exists(path), qPrintable(expect));
                QCOMPARE(ReadFile(path), expect.mid(eq + 1).toUtf8());
            }
        }
        QVERIFY(!QFileInfo::exists(fs.Backing() + "/later.txt"));
        QVERIFY(!QFileInfo::exists(fs.Backing() + "/.faultfs-attic"));
    }

private Q_SLOTS:
    void initTestCase() {
        if (!g_bPrivateMounts) QSKIP("no private mount namespace");
        QVERIFY(m_dir.isValid());
    }

    // After the steps and a power cut, each path holds its text ("=TEXT") or is
    // gone ("!"); nothing else of the file system is left in the backing folder.
    void powerCutKeepsWhatWasDurable_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("a new file, nothing synced") << QStringList{"write new.txt 0 hello"}
                                                    << QStringList{"new.txt!"};
        QTest::newRow("a new file synced, its folder not")
            << QStringList{"write new.txt 0 hello", "fsync new.txt"} << QStringList{"new.txt!"};
        QTest::newRow("a new file synced, then its folder")
            << QStringList{"write new.txt 0 hello", "fsync new.txt", "fsyncdir ."}
            << QStringList{"new.txt=hello"};
        QTest::newRow("a new name synced, its data not")
            << QStringList{"write new.txt 0 hello", "fsyncdir ."} << QStringList{"new.txt="};
        QTest::newRow("an overwrite not synced") << QStringList{"write old.txt 0 XX"}
                                                 << QStringList{"old.txt=durable"};
        QTest::newRow("an overwrite synced") << QStringList{"write old.txt 0 XX", "fsync old.txt"}
                                             << QStringList{"old.txt=XXrable"};
        QTest::newRow("synced, then overwritten again")
            << QStringList{"write old.txt 0 XX", "fsync old.txt", "write old.txt 2 YY"}
            << QStringList{"old.txt=XXrable"};
        QTest::newRow("an append not synced") << QStringList{"write old.txt 7 +more"}
                                              << QStringList{"old.txt=durable"};
        QTest::newRow("a truncation not synced") << QStringList{"truncate old.txt 2"}
                                                 << QStringList{"old.txt=durable"};
        QTest::newRow("a truncation synced") << QStringList{"truncate old.txt 2", "fsync old.txt"}
                                             << QStringList{"old.txt=du"};
        QTest::newRow("a rename, no folder synced") << QStringList{"rename old.txt d/moved.txt"}
                                                    << QStringList{"old.txt=durable", "d/moved.txt!"};
        // A rename is one operation: the target folder's fsync takes both names.
        QTest::newRow("a rename, the target folder synced")
            << QStringList{"rename old.txt d/moved.txt", "fsyncdir d"}
            << QStringList{"old.txt!", "d/moved.txt=durable"};
        QTest::newRow("a rename, the source folder synced")
            << QStringList{"rename old.txt d/moved.txt", "fsyncdir ."}
            << QStringList{"old.txt!", "d/moved.txt=durable"};
        QTest::newRow("replaced atomically")
            << QStringList{"write old.txt.tmp 0 new", "fsync old.txt.tmp", "rename old.txt.tmp old.txt",
                           "fsyncdir ."}
            << QStringList{"old.txt=new", "old.txt.tmp!"};
        QTest::newRow("replaced, the folder not synced")
            << QStringList{"write old.txt.tmp 0 new", "fsync old.txt.tmp", "rename old.txt.tmp old.txt"}
            << QStringList{"old.txt=durable", "old.txt.tmp!"};
        QTest::newRow("replaced, the new data not synced")
            << QStringList{"write old.txt.tmp 0 new", "rename old.txt.tmp old.txt", "fsyncdir ."}
            << QStringList{"old.txt=", "old.txt.tmp!"};
        QTest::newRow("a removal not synced") << QStringList{"unlink d/in.txt"}
                                              << QStringList{"d/in.txt=inside"};
        QTest::newRow("a removal synced") << QStringList{"unlink d/in.txt", "fsyncdir d"}
                                          << QStringList{"d/in.txt!"};
        QTest::newRow("a new folder's file, the new folder's name not synced")
            << QStringList{"mkdir n", "write n/f 0 data", "fsync n/f", "fsyncdir n"}
            << QStringList{"n/f!", "n!"};
        QTest::newRow("a new folder's file, everything synced")
            << QStringList{"mkdir n", "fsyncdir .", "write n/f 0 data", "fsync n/f", "fsyncdir n"}
            << QStringList{"n/f=data"};
        QTest::newRow("a folder renamed, not synced")
            << QStringList{"rename d e"} << QStringList{"d/in.txt=inside", "e!"};
        QTest::newRow("a folder renamed and synced")
            << QStringList{"rename d e", "fsyncdir ."} << QStringList{"d!", "e/in.txt=inside"};
        QTest::newRow("a shared mapping written, not synced") << QStringList{"mmap old.txt 0 MM"}
                                                              << QStringList{"old.txt=durable"};
        QTest::newRow("a shared mapping written and synced") << QStringList{"msync old.txt 0 MM"}
                                                             << QStringList{"old.txt=MMrable"};
    }
    void powerCutKeepsWhatWasDurable() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, after);
        CheckCut(steps, after, {});
    }

    // With --ordered-names a file's fsync also makes every earlier name change
    // durable, wherever it is (as NTFS commits its journal on a file's flush);
    // later ones still wait.
    void orderedNamesGoWithAFileFlush_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("a new file, nothing synced") << QStringList{"write new.txt 0 hello"}
                                                    << QStringList{"new.txt!"};
        QTest::newRow("a new file synced") << QStringList{"write new.txt 0 hello", "fsync new.txt"}
                                           << QStringList{"new.txt=hello"};
        QTest::newRow("a new folder's file synced")
            << QStringList{"mkdir n", "mkdir n/m", "write n/m/f 0 data", "fsync n/m/f"}
            << QStringList{"n/m/f=data"};
        QTest::newRow("a rename, then another file synced")
            << QStringList{"rename old.txt d/moved.txt", "write x 0 a", "fsync x"}
            << QStringList{"old.txt!", "d/moved.txt=durable", "x=a"};
        QTest::newRow("replaced, nothing synced after the rename")
            << QStringList{"write old.txt.tmp 0 new", "fsync old.txt.tmp", "rename old.txt.tmp old.txt"}
            << QStringList{"old.txt=durable", "old.txt.tmp=new"};
        QTest::newRow("a removal, then a file synced")
            << QStringList{"unlink d/in.txt", "fsync old.txt"} << QStringList{"d/in.txt!"};
    }
    void orderedNamesGoWithAFileFlush() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, after);
        CheckCut(steps, after, {"--ordered-names"});
    }

    // What a write changed in a file since its sync comes back as it was: a
    // hole stays a hole, and the times are those of the sync. A clean unmount
    // keeps everything.
    void cutRestoresHolesAndTimes() {
        CFaultMount fs;
        QVERIFY(Prepare(fs));
        const QString sparse = fs.Backing() + "/sparse.bin";
        struct stat before {};
        QVERIFY(stat(Path(fs.Backing() + "/old.txt").constData(), &before) == 0);
        QTest::qWait(20);  // a later write has a later time
        const QByteArray block(1 << 20, 'x');
        QVERIFY(WriteFile(fs.MountPoint() + "/old.txt", "changed"));
        {
            QFile f(fs.MountPoint() + "/sparse.bin");
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(2 << 20));
            QCOMPARE(f.write(block), block.size());
        }
        QCOMPARE(fs.Figure("sparse.bin", "unsynced"), qint64(block.size()));
        const QString mountpoint = fs.MountPoint();
        const QString cut = fs.Cut();
        QVERIFY2(cut.contains(QStringLiteral("file sparse.bin live %1 durable 0").arg(1 << 20)),
                 qPrintable(cut));
        QVERIFY(fs.Unmount());
        struct stat after {};
        QVERIFY(stat(Path(fs.Backing() + "/old.txt").constData(), &after) == 0);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QCOMPARE(ReadFile(fs.Backing() + "/old.txt"), QByteArray("durable"));
        QVERIFY(stat(Path(sparse).constData(), &after) == 0);
        QCOMPARE(after.st_size, off_t(8 << 20));
        QCOMPARE(after.st_blocks, blkcnt_t(0));

        CFaultMount again;
        QVERIFY(again.Start(fs.Backing(), mountpoint));
        QVERIFY(WriteFile(again.MountPoint() + "/kept.txt", "kept"));
        QVERIFY(again.Unmount());
        QCOMPARE(ReadFile(fs.Backing() + "/kept.txt"), QByteArray("kept"));
    }

    // A power cut on one disk is a power cut on the disks that share its power,
    // and a trigger cuts at the operation it names, before or after it.
    void cutAtAnOperation_data() {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("fsyncErrno");  // what the synced file's fsync got
        QTest::addColumn<QByteArray>("durable");  // of x.tmp after the cut
        QTest::newRow("before the fsync") << "cut-at fsync *.tmp 1 before" << EIO << QByteArray("");
        QTest::newRow("after the fsync") << "cut-at fsync *.tmp 1 after" << 0 << QByteArray("data");
        QTest::newRow("at the second fsync") << "cut-at fsync *.tmp 2" << 0 << QByteArray("data");
    }
    void cutAtAnOperation() {
        QFETCH(QString, trigger);
        QFETCH(int, fsyncErrno);
        QFETCH(QByteArray, durable);
        CFaultMount peer, fs;
        QVERIFY(Prepare(peer));
        QVERIFY(Prepare(fs, {"--peer", peer.Backing() + ".ctl"}));
        QVERIFY(fs.Ok(trigger));
        QVERIFY(RunStep(fs.MountPoint(), "write x.tmp 0 data") == 0);
        QVERIFY(RunStep(fs.MountPoint(), "fsyncdir .") == 0);
        QVERIFY(RunStep(peer.MountPoint(), "write old.txt 0 XX") == 0);
        QCOMPARE(RunStep(fs.MountPoint(), "fsync x.tmp"), fsyncErrno);
        if (fsyncErrno == 0) QCOMPARE(RunStep(fs.MountPoint(), "fsync x.tmp"), EIO);  // cut by now
        QVERIFY(fs.Command("wait-cut 10").contains("ok cut"));
        QVERIFY(peer.Command("wait-cut 10").contains("ok cut"));
        QVERIFY(fs.Unmount());
        QVERIFY(peer.Unmount());
        QCOMPARE(ReadFile(fs.Backing() + "/x.tmp"), durable);
        QCOMPARE(ReadFile(peer.Backing() + "/old.txt"), QByteArray("durable"));
    }

    // A rule fails the operations it names where it says; the same operation
    // goes through once the rule is cleared.
    void faults_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<bool>("write");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("expected");  // errno, 0 for all of it, -1 for a short read
        QTest::newRow("a read in the range") << "eio read f.bin 65536 4096" << false << 65536LL << 4096LL << EIO;
        // The bytes before the range come, then the error: a short read.
        QTest::newRow("a read across the range's start")
            << "eio read f.bin 65536 4096" << false << 61440LL << 8192LL << -1;
        QTest::newRow("a read before the range") << "eio read f.bin 65536 4096" << false << 0LL << 4096LL << 0;
        QTest::newRow("a read after the range")
            << "eio read f.bin 65536 4096" << false << 131072LL << 4096LL << 0;
        QTest::newRow("a read of another file") << "eio read g.bin 0 1000000" << false << 0LL << 4096LL << 0;
        QTest::newRow("a write under a read rule")
            << "eio read f.bin 65536 4096" << true << 65536LL << 4096LL << 0;
        QTest::newRow("a write in the range") << "eio write f.bin 65536 4096" << true << 66000LL << 100LL << EIO;
        QTest::newRow("a write before the range") << "eio write f.bin 65536 4096" << true << 0LL << 4096LL << 0;
        QTest::newRow("a write over a hole past the fill")
            << "capacity +16384" << true << qint64(1 << 20) << 32768LL << ENOSPC;
        QTest::newRow("a write over a hole within the fill")
            << "capacity +65536" << true << qint64(1 << 20) << 32768LL << 0;
        QTest::newRow("an overwrite on a full disk") << "capacity +0" << true << 0LL << 32768LL << 0;
    }
    void faults() {
        QFETCH(QString, rule);
        QFETCH(bool, write);
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        QFETCH(int, expected);
        CFaultMount fs;
        QVERIFY(Prepare(fs));
        QByteArray data(256 << 10, '\0');
        for (int i = 0; i < data.size(); ++i) data[i] = char(i * 7);
        QVERIFY(WriteFile(fs.Backing() + "/f.bin", data));
        {
            QFile f(fs.Backing() + "/f.bin");  // a hole after the data, to fill
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(2 << 20));
        }
        // Once in the kernel's cache: the rule must still be seen.
        QCOMPARE(ReadFile(fs.MountPoint() + "/f.bin").left(data.size()), data);
        QVERIFY(fs.Ok(rule));
        const auto attempt = [&]() -> int {
            const int fd = open(Path(fs.MountPoint() + "/f.bin").constData(), O_RDWR | O_CLOEXEC);
            if (fd < 0) return errno;
            QByteArray buf(int(length), 'w');
            const ssize_t n = write ? pwrite(fd, buf.constData(), size_t(length), offset)
                                    : pread(fd, buf.data(), size_t(length), offset);
            const int e = n == length ? 0 : (n < 0 ? errno : -1);
            close(fd);
            if (e == 0 && !write && buf != data.mid(offset, length)) return -2;  // read wrong bytes
            return e;
        };
        QCOMPARE(attempt(), expected);
        if (rule.startsWith("capacity")) {
            struct statvfs st {};
            QVERIFY(statvfs(Path(fs.MountPoint()).constData(), &st) == 0);
            QVERIFY(qint64(st.f_bavail) * qint64(st.f_frsize) <= 65536);
        }
        QVERIFY(fs.Ok("eio clear"));
        QVERIFY(fs.Ok("capacity none"));
        QCOMPARE(attempt(), 0);
    }

    // The disk models: what a pattern of writes or reads costs the modelled
    // disk by its own clock, seen in the report (not timed here; the benchmarks
    // measure the time). A sequential stream moves the head once; writes spread
    // over a file move it for each, and writes out of order that join up in the
    // cache before it writes them out (as a BitTorrent client's pieces do) move
    // it once; the USB stick has no seeks.
    // A read counts as old where it reads what was there before the mount; what
    // was written since stays new after the counts are reset.
    void oldReadsAreOfDataFromBeforeTheMount() {
        CFaultMount fs;
        QVERIFY(Prepare(fs, {"--max-readahead", "0"}));  // the kernel reads what it is asked for, no more
        const int fd = open(Path(fs.MountPoint() + "/sparse.bin").constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const QByteArray block(64 << 10, 'n');
        QCOMPARE(pwrite(fd, block.constData(), size_t(block.size()), 0), ssize_t(block.size()));
        QCOMPARE(fsync(fd), 0);
        QByteArray buf(128 << 10, 0);
        for (int round = 0; round < 2; ++round) {
            if (round == 1) QVERIFY(fs.Ok("reset"));
            // Out of the kernel's cache, so that the reads reach the file system.
            QCOMPARE(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
            QCOMPARE(pread(fd, buf.data(), size_t(buf.size()), 0), ssize_t(buf.size()));
            QCOMPARE(fs.Figure("sparse.bin", "read"), qint64(buf.size()));
            QCOMPARE(fs.Figure("sparse.bin", "old-read"), qint64(64 << 10));
        }
        close(fd);
    }
    void diskModels_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("minSeeks");
        QTest::addColumn<int>("maxSeeks");
        QTest::addColumn<double>("bytesPerSecond");
        QTest::addColumn<double>("seekMs");
        QTest::newRow("hdd, sequential writes") << "hdd" << "sequential" << 1 << 2 << 120e6 << 8.0;
        QTest::newRow("hdd, scattered writes") << "hdd" << "scattered" << 16 << 17 << 120e6 << 8.0;
        QTest::newRow("hdd, out-of-order writes that join up") << "hdd" << "joining" << 1 << 2 << 120e6 << 8.0;
        QTest::newRow("hdd, a sequential read") << "hdd" << "read" << 1 << 2 << 120e6 << 8.0;
        QTest::newRow("hdd, reading back what was just written") << "hdd" << "readback" << 1 << 2 << 120e6 << 8.0;
        QTest::newRow("usb, sequential writes") << "usb" << "sequential" << 0 << 0 << 20e6 << 0.0;
        QTest::newRow("usb, scattered writes") << "usb" << "scattered" << 0 << 0 << 20e6 << 0.0;
    }
    void diskModels() {
        QFETCH(QString, model);
        QFETCH(QString, pattern);
        QFETCH(int, minSeeks);
        QFETCH(int, maxSeeks);
        QFETCH(double, bytesPerSecond);
        QFETCH(double, seekMs);
        CFaultMount fs;
        QVERIFY(Prepare(fs, {"--disk", model}));
        const QByteArray chunk(64 << 10, 'c');
        qint64 nBytes = 0;
        if (pattern == "read") {
            QVERIFY(WriteFile(fs.Backing() + "/r.bin", QByteArray(4 << 20, 'r')));  // not in the kernel's cache
            QCOMPARE(ReadFile(fs.MountPoint() + "/r.bin").size(), 4 << 20);
            nBytes = 4 << 20;
        } else {
            const int fd = open(Path(fs.MountPoint() + "/w.bin").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            // Scattered: 16 blocks 4 MiB apart, written out of order; joining: 16
            // blocks of 1 MiB, written out of order, that fill 16 MiB.
            const int order[16] = {5, 12, 0, 9, 3, 15, 7, 1, 10, 14, 2, 8, 13, 4, 11, 6};
            const QByteArray block = pattern == "joining" ? QByteArray(1 << 20, 'j') : chunk;
            for (int i = 0; i < 16; ++i) {
                const qint64 off = pattern == "sequential" || pattern == "readback" ? qint64(i) * block.size()
                                                           : qint64(order[i]) * (pattern == "joining" ? 1 << 20 : 4 << 20);
                QCOMPARE(pwrite(fd, block.constData(), size_t(block.size()), off), ssize_t(block.size()));
                nBytes += block.size();
            }
            QCOMPARE(fsync(fd), 0);
            close(fd);
            // The system keeps what it has just written: reading it back needs no disk.
            if (pattern == "readback")
                QCOMPARE(ReadFile(fs.MountPoint() + "/w.bin").size(), qsizetype(nBytes));
        }
        const QString report = fs.Command("report");
        const QString disk = report.split('\n').filter(QRegularExpression("^disk ")).value(0);
        const QStringList w = disk.split(' ');
        QVERIFY2(w.size() >= 12 && w[1] == model, qPrintable(report));
        const int nSeeks = w[w.indexOf("seeks") + 1].toInt();
        const double dBusyMs = w[w.indexOf("busy-ms") + 1].toDouble();
        const qint64 nMoved = w[w.indexOf(pattern == "read" ? "read" : "written") + 1].toLongLong();
        QVERIFY2(nSeeks >= minSeeks && nSeeks <= maxSeeks, qPrintable(disk));
        QVERIFY2(nMoved >= nBytes, qPrintable(disk));
        if (pattern != "read") QCOMPARE(w[w.indexOf("waiting") + 1].toLongLong(), 0LL);  // fsync waited for it
        if (pattern == "readback") QCOMPARE(w[w.indexOf("read") + 1].toLongLong(), 0LL);
        const double dExpectedMs = double(nMoved) / bytesPerSecond * 1000 + nSeeks * seekMs;
        QVERIFY2(qAbs(dBusyMs - dExpectedMs) <= 1 + dExpectedMs / 50, qPrintable(disk));
    }
};

ZQ3_TEST_MAIN_WITH_PRIVATE_MOUNTS(FaultFsTest)
#include "tst_faultfs.moc"
