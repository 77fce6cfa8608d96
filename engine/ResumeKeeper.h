#pragma once
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/fwd.hpp>
#include <libtorrent/sha1_hash.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lt = libtorrent;

class CRecordWriter;

// While a torrent downloads, its record is written at most this often, and only
// when something changed.
inline constexpr int kResumeSaveIntervalMs = 60000;
// The marker of a torrent that may be writing is touched this often; well within
// kWritingSlackMs.
inline constexpr int kWritingTouchIntervalMs = 1000;
// The program's end waits at most this long for the last records.
inline constexpr int kResumeExitBoundMs = 5000;

// Keeps a resume record (ResumeRecord.h) of each payload torrent in the user's
// data folder, "<info-hash>.resume", and gives it back when the torrent is added
// again in the same folder, so that what was verified is not read again.
//
// A record is written when the torrent comes to rest (it pauses: the user, an
// error, the completion, the program's end; it finishes; its files have moved),
// when its check (or the record it was added with) has found what is there, and,
// while it downloads, at most every kResumeSaveIntervalMs when something changed. Records are
// written one after another on a thread of their own, each after the torrent's files are flushed to
// the disk, so that no record claims data the disk does not hold. The library
// counts a piece as had once it has hashed what it is still writing, so the
// pieces a record names are taken first and the record waits for a flush asked
// for after that (the library's one disk thread answers it once every write
// before it is done); a disk error meanwhile drops it, and until the torrent is
// checked again (Recheck) no record is written for it.
//
// While a torrent may write its files, "<info-hash>.writing" lies beside its
// record and is touched every second; it goes once a record has been written
// with the torrent at rest. A record found with it comes from a program that
// ended while writing (killed): the files may be newer than the record, up to
// the marker's time.
class CResumeKeeper : public QObject {
    Q_OBJECT
public:
    // Records go to strFolder; empty: none are kept.
    explicit CResumeKeeper(const QString& strFolder, QObject* pParent = nullptr);
    ~CResumeKeeper() override;

    // Torrent ti is about to be added with params (its folder in params.save_path):
    // what a record that fits says of its pieces goes into params; a record that
    // does not fit is removed. From here on the torrent may write. True when a
    // record was taken.
    bool PrepareAdd(const std::shared_ptr<const lt::torrent_info>& ti,
                    lt::add_torrent_params& params);
    // The session goes on: the torrents that have not finished may write again.
    void MayWriteUnfinished();
    // The torrent's data is checked again and may change: its record goes, and
    // none is written until the check has ended (torrent_checked_alert).
    void Recheck(const lt::torrent_handle& h);
    // Someone else asked the library to flush the torrent (its answer is not the keeper's).
    void FlushAsked(const lt::torrent_handle& h);
    // The flushes of the torrent asked for and not answered yet (the library
    // answers them in order).
    int FlushesPending(const lt::torrent_handle& h);
    // The torrent has left the session: nothing more is asked of its handle (its
    // record stays; adding the torrent again takes it up).
    void Removed(const lt::torrent_handle& h);
    // The alerts the keeper follows; the others are passed over.
    void HandleAlert(lt::alert* pAlert);
    // The program ends with the session paused: each torrent that may have
    // written since its last record at rest gets one now.
    void BeginExit();
    // BeginExit's records are still being written (for at most kResumeExitBoundMs).
    bool IsExitPending() const;

    // The files of these torrents have moved from the folder strFrom to strTo
    // (as the library is given them): their records that name strFrom name
    // strTo now, each once the files in strTo are on the disk (a copy to another
    // disk may not be yet). They still fit only where the files kept their sizes
    // and times. Done on the records' thread, in order with them; onDone follows
    // on this object's thread.
    void RecordsFollow(const std::vector<std::shared_ptr<const lt::torrent_info>>& torrents,
                       const std::string& strFrom, const std::string& strTo,
                       std::function<void()> onDone);

    QString Folder() const { return m_strFolder; }
    QString RecordPath(const lt::sha1_hash& hash) const;
    QString WritingMarkerPath(const lt::sha1_hash& hash) const;

Q_SIGNALS:
    // The keeper's own: emitted on the writer's thread when record nWrite is
    // done, and taken on the keeper's. Plain values only cross.
    void recordWritten(quint64 nWrite, bool bWritten);
    void recordsFollowed(quint64 nFollow);

private:
    struct SSave {
        bool bAtRest;  // the torrent was at rest when it was asked for
        int nEpoch;    // ... and had not been marked writing since
        bool bDropped = false;  // the disk failed the torrent since
    };
    // What each flush asked for the torrent is for, oldest first.
    enum class EFlush { AtRest, Fence, Other };
    struct SFenced {
        lt::add_torrent_params resume;
        SSave save;
    };
    struct STorrent {
        std::shared_ptr<const lt::torrent_info> ti;
        lt::sha1_hash hash;
        lt::torrent_handle h;   // once added
        bool bWriting = false;  // its marker is there
        int nEpoch = 0;         // counts the times it was marked writing
        bool bFinished = false;
        bool bChecking = false;  // checked again: no record until the check has ended
        bool bAtRestWanted = false;  // a record at rest follows the flush
        int nAtRestEpoch = 0;
        bool bDiskFailed = false;     // no record until the torrent is checked again
        std::deque<EFlush> flushes;   // asked for and not answered
        std::deque<SSave> saves;      // resume data asked for and not answered
        std::deque<SFenced> fenced;   // resume data waiting for the flush after it
    };

    STorrent& Entry(const std::shared_ptr<const lt::torrent_info>& ti);
    STorrent* Find(const lt::torrent_handle& h);
    void MarkWriting(STorrent& t);
    void WantRecordAtRest(STorrent& t);
    void Save(STorrent& t, bool bAtRest, bool bOnlyIfModified);
    void Flush(STorrent& t, EFlush what);
    void Write(STorrent& t, const lt::add_torrent_params& resume, SSave save);
    void OnWritten(quint64 nWrite, bool bWritten);
    CRecordWriter& Writer();
    void TouchMarkers();
    void SaveChanged();
    void UpdateTimers();

    QString m_strFolder;
    std::vector<STorrent> m_torrents;
    // Records handed to the writer and not written yet, by number.
    struct SWrite {
        lt::sha1_hash hash;
        SSave save;
    };
    std::map<quint64, SWrite> m_mapWrites;
    quint64 m_nLastWrite = 0;
    std::map<quint64, std::function<void()>> m_mapFollows;  // RecordsFollow not done yet
    quint64 m_nLastFollow = 0;
    bool m_bExiting = false;
    QElapsedTimer m_exitClock;
    QTimer m_touchTimer;
    QTimer m_saveTimer;
    std::unique_ptr<CRecordWriter> m_pWriter;  // one thread: records are written in the order asked
};
