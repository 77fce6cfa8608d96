#include "engine/ResumeKeeper.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/ResumeRecord.h"
#include "platform/SafeFiles.h"

namespace {

QString FilePath(const lt::file_storage& fs, lt::file_index_t i, const std::string& strSavePath) {
    return QString::fromStdString(fs.file_path(i, strSavePath));
}

// The torrent's files as they are now in the folder.
std::vector<SFileStamp> FileStamps(const lt::torrent_info& ti, const std::string& strSavePath) {
    std::vector<SFileStamp> stamps;
    const lt::file_storage& fs = ti.files();
    for (const lt::file_index_t i : fs.file_range()) stamps.push_back(StampOf(FilePath(fs, i, strSavePath)));
    return stamps;
}

// Makes the marker (unless only an existing one is wanted), or moves its time
// to now. False when there is none.
bool Touch(const QString& strPath, bool bMake = true) {
    QFile file(strPath);
    return file.open(bMake ? QIODevice::ReadWrite : QIODevice::ReadWrite | QIODevice::ExistingOnly) &&
           file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

// Runs on the writer's thread. The files' data and their names go to the disk
// before the record that counts on them: a power cut may otherwise leave the
// data without a name, or the library's new file unnamed. The stamps are taken
// before that: the library writes on meanwhile, and a cut takes those writes
// with the times they gave the file, but never a time the flush saw.
bool WriteRecord(const lt::torrent_info& ti, const lt::add_torrent_params& resume,
                 const QString& strRecord, const QString& strMarker) {
    // Taken before the stamps: a file the program makes after them is not older.
    const qint64 nWrittenMs = QDateTime::currentMSecsSinceEpoch();
    const std::vector<SFileStamp> stamps = FileStamps(ti, resume.save_path);
    const lt::file_storage& fs = ti.files();
    QStringList folders;
    for (const lt::file_index_t i : fs.file_range()) {
        const QString strFile = FilePath(fs, i, resume.save_path);
        if (!QFileInfo::exists(strFile)) continue;
        if (!FlushFileToDisk(strFile)) return false;
        const QString strFolder = QFileInfo(strFile).path();
        if (!folders.contains(strFolder)) folders << strFolder;
    }
    for (const QString& strFolder : folders)
        if (!FlushFolderToDisk(strFolder)) return false;
    // The marker's touches reach the disk only with the system's own flushes,
    // the files' times with the flush above: after a power cut the marker's
    // time on the disk must not be older than theirs, or the record is refused.
    if (Touch(strMarker, false)) FlushFileToDisk(strMarker);
    const std::string record = MakeResumeRecord(resume, stamps, nWrittenMs);
    return record.size() <= kMaxResumeRecordBytes &&
           ReplaceFileAtomically(strRecord, record);
}

// Runs on the writer's thread. The record of ti at strRecord, if it names
// strFrom, names strTo once the files there are on the disk.
void FollowRecord(const lt::torrent_info& ti, const QString& strRecord, const std::string& strFrom,
                  const std::string& strTo) {
    const auto bytes = ReadRegularFile(strRecord, kMaxResumeRecordBytes, true);
    std::optional<SResumeRecord> record;
    if (bytes) record = ReadResumeRecord(*bytes);
    if (!record || record->params.save_path != strFrom) return;
    const lt::file_storage& fs = ti.files();
    for (const lt::file_index_t i : fs.file_range()) {
        const QString strFile = FilePath(fs, i, strTo);
        if (QFileInfo::exists(strFile) && !FlushFileToDisk(strFile)) return;
    }
    record->params.save_path = strTo;
    ReplaceFileAtomically(strRecord, MakeResumeRecord(record->params, record->files, record->nWrittenMs));
}

QString HexOf(const lt::sha1_hash& hash) {
    return QString::fromLatin1(QByteArray(hash.data(), int(hash.size())).toHex());
}

std::optional<qint64> MarkerTime(const QString& strPath) {
    const QFileInfo info(strPath);
    if (!info.isFile()) return std::nullopt;
    return info.lastModified().toMSecsSinceEpoch();
}

}  // namespace

// Runs jobs one after another, in the order given, on a thread of its own. The
// hand-over is the standard library's lock and condition, which a thread checker
// sees, unlike a thread pool's own waiting.
class CRecordWriter {
public:
    CRecordWriter() : m_thread([this] { Run(); }) {}
    // The jobs given are done first.
    ~CRecordWriter() {
        {
            std::lock_guard lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void Add(std::function<void()> job) {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    void Run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_bStop || !m_jobs.empty(); });
                if (m_jobs.empty()) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_bStop = false;
    std::thread m_thread;  // last: starts once the rest is there
};

CResumeKeeper::CResumeKeeper(const QString& strFolder, QObject* pParent)
    : QObject(pParent), m_strFolder(strFolder) {
    m_touchTimer.setInterval(kWritingTouchIntervalMs);
    connect(&m_touchTimer, &QTimer::timeout, this, [this] { TouchMarkers(); });
    m_saveTimer.setInterval(kResumeSaveIntervalMs);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { SaveChanged(); });
    connect(this, &CResumeKeeper::recordWritten, this, &CResumeKeeper::OnWritten,
            Qt::QueuedConnection);
    connect(
        this, &CResumeKeeper::recordsFollowed, this,
        [this](quint64 nFollow) {
            if (auto onDone = m_mapFollows.extract(nFollow); !onDone.empty() && onDone.mapped())
                onDone.mapped()();
        },
        Qt::QueuedConnection);
}

// Records asked for are written before the keeper goes.
CResumeKeeper::~CResumeKeeper() { m_pWriter.reset(); }

QString CResumeKeeper::RecordPath(const lt::sha1_hash& hash) const {
    return m_strFolder + QLatin1Char('/') + HexOf(hash) + QLatin1String(".resume");
}

QString CResumeKeeper::WritingMarkerPath(const lt::sha1_hash& hash) const {
    return m_strFolder + QLatin1Char('/') + HexOf(hash) + QLatin1String(".writing");
}

CResumeKeeper::STorrent& CResumeKeeper::Entry(const std::shared_ptr<const lt::torrent_info>& ti) {
    const lt::sha1_hash hash = ti->info_hashes().v1;
    for (STorrent& t : m_torrents)
        if (t.hash == hash) return t;
    STorrent& t = m_torrents.emplace_back();
    t.ti = ti;
    t.hash = hash;
    return t;
}

CResumeKeeper::STorrent* CResumeKeeper::Find(const lt::torrent_handle& h) {
    for (STorrent& t : m_torrents)
        if (t.h == h && h.is_valid()) return &t;
    return nullptr;
}

bool CResumeKeeper::PrepareAdd(const std::shared_ptr<const lt::torrent_info>& ti,
                               lt::add_torrent_params& params) {
    if (m_strFolder.isEmpty() || m_bExiting || !ti->info_hashes().has_v1()) return false;
    STorrent& t = Entry(ti);
    bool bTaken = false;
    const QString strRecord = RecordPath(t.hash);
    if (const auto bytes = ReadRegularFile(strRecord,
                                           kMaxResumeRecordBytes, false)) {
        const std::optional<SResumeRecord> record = ReadResumeRecord(*bytes);
        if (record &&
            ResumeRecordFits(*record, *ti, params.save_path, FileStamps(*ti, params.save_path),
                             MarkerTime(WritingMarkerPath(t.hash)))) {
            TakePiecesFrom(*record, params);
            bTaken = true;
        } else {
            // Gone for good: the folder's data is checked now, and a record made
            // before the check must not count later.
            QFile::remove(strRecord);
        }
    }
    MarkWriting(t);
    return bTaken;
}

void CResumeKeeper::RecordsFollow(const std::vector<std::shared_ptr<const lt::torrent_info>>& torrents,
                                  const std::string& strFrom, const std::string& strTo,
                                  std::function<void()> onDone) {
    std::vector<std::pair<std::shared_ptr<const lt::torrent_info>, QString>> records;
    if (!m_strFolder.isEmpty() && strFrom != strTo)
        for (const auto& ti : torrents)
            if (ti->info_hashes().has_v1()) records.emplace_back(ti, RecordPath(ti->info_hashes().v1));
    const quint64 nFollow = ++m_nLastFollow;
    m_mapFollows.emplace(nFollow, std::move(onDone));
    Writer().Add([this, nFollow, records = std::move(records), strFrom, strTo] {
        for (const auto& [ti, strRecord] : records) FollowRecord(*ti, strRecord, strFrom, strTo);
        Q_EMIT recordsFollowed(nFollow);
    });
}

void CResumeKeeper::MayWriteUnfinished() {
    for (STorrent& t : m_torrents)
        if (!t.bFinished) MarkWriting(t);
}

void CResumeKeeper::Recheck(const lt::torrent_handle& h) {
    STorrent* t = Find(h);
    if (!t || m_strFolder.isEmpty()) return;
    // After whatever record the writer still has to write.
    Writer().Add([strRecord = RecordPath(t->hash)] { QFile::remove(strRecord); });
    // Resume data asked for before the check names the pieces the check may
    // not find; its record would follow the check's own.
    for (SSave& save : t->saves) save.bDropped = true;
    for (SFenced& fenced : t->fenced) fenced.save.bDropped = true;
    t->bFinished = false;
    t->bChecking = true;
    t->bDiskFailed = false;
    MarkWriting(*t);
}

void CResumeKeeper::FlushAsked(const lt::torrent_handle& h) {
    if (STorrent* t = Find(h)) t->flushes.push_back(EFlush::Other);
}

void CResumeKeeper::Removed(const lt::torrent_handle& h) {
    STorrent* t = Find(h);
    if (!t) return;
    t->h = lt::torrent_handle();
    t->bAtRestWanted = false;
    t->flushes.clear();
    t->saves.clear();
    t->fenced.clear();
}

int CResumeKeeper::FlushesPending(const lt::torrent_handle& h) {
    const STorrent* t = Find(h);
    return t ? static_cast<int>(t->flushes.size()) : 0;
}

void CResumeKeeper::Flush(STorrent& t, EFlush what) {
    t.flushes.push_back(what);
    t.h.flush_cache();
}

void CResumeKeeper::MarkWriting(STorrent& t) {
    if (m_strFolder.isEmpty() || m_bExiting) return;
    ++t.nEpoch;
    t.bWriting = true;
    Touch(WritingMarkerPath(t.hash));
    UpdateTimers();
}

// The timers run only while a torrent may be writing, so that a program at rest
// is not woken.
void CResumeKeeper::UpdateTimers() {
    const bool bWriting = !m_bExiting && std::any_of(m_torrents.begin(), m_torrents.end(),
                                                     [](const STorrent& t) { return t.bWriting; });
    if (!bWriting) {
        m_touchTimer.stop();
        m_saveTimer.stop();
    } else if (!m_touchTimer.isActive()) {
        m_touchTimer.start();
        m_saveTimer.start();
    }
}

void CResumeKeeper::TouchMarkers() {
    for (const STorrent& t : m_torrents)
        if (t.bWriting) Touch(WritingMarkerPath(t.hash));
}

// A fence: the flush is answered once every write the torrent asked for before
// it is done, so that the record's stamps are those of the files at rest.
void CResumeKeeper::WantRecordAtRest(STorrent& t) {
    if (m_strFolder.isEmpty() || !t.h.is_valid()) return;
    t.bAtRestWanted = true;
    t.nAtRestEpoch = t.nEpoch;
    Flush(t, EFlush::AtRest);
}

void CResumeKeeper::SaveChanged() {
    if (m_bExiting) return;
    for (STorrent& t : m_torrents)
        if (t.bWriting && !t.bFinished && !t.bAtRestWanted && t.h.is_valid()) Save(t, false, true);
}

void CResumeKeeper::Save(STorrent& t, bool bAtRest, bool bOnlyIfModified) {
    if (t.bDiskFailed || t.bChecking) return;
    t.saves.push_back({bAtRest, bAtRest ? t.nAtRestEpoch : t.nEpoch});
    t.h.save_resume_data(bOnlyIfModified ? lt::torrent_handle::only_if_modified
                                         : lt::resume_data_flags_t{});
}

void CResumeKeeper::HandleAlert(lt::alert* pAlert) {
    if (m_strFolder.isEmpty()) return;
    if (auto* a = lt::alert_cast<lt::add_torrent_alert>(pAlert)) {
        if (a->error || !a->params.ti) return;
        for (STorrent& t : m_torrents)
            if (t.hash == a->params.ti->info_hashes().v1) t.h = a->handle;
        return;
    }
    auto* ta = dynamic_cast<lt::torrent_alert*>(pAlert);
    STorrent* t = ta ? Find(ta->handle) : nullptr;
    if (!t) return;
    if (lt::alert_cast<lt::torrent_paused_alert>(pAlert)) {
        if (t->bWriting) WantRecordAtRest(*t);
    } else if (lt::alert_cast<lt::torrent_resumed_alert>(pAlert)) {
        if (!t->bFinished) MarkWriting(*t);
    } else if (lt::alert_cast<lt::torrent_checked_alert>(pAlert)) {
        // What the check (or the record taken) found is kept now, not a minute
        // later: a program killed before that would check again. A check that
        // found everything has asked for a record at rest already, while no
        // record could be written yet.
        const bool bRechecked = std::exchange(t->bChecking, false);
        if (!t->bWriting) return;
        if (!t->bFinished) Save(*t, false, false);
        else if (bRechecked) WantRecordAtRest(*t);
    } else if (lt::alert_cast<lt::torrent_finished_alert>(pAlert)) {
        t->bFinished = true;
        if (t->bWriting) WantRecordAtRest(*t);
    } else if (lt::alert_cast<lt::storage_moved_alert>(pAlert)) {
        WantRecordAtRest(*t);  // the record names the new folder
    } else if (lt::alert_cast<lt::cache_flushed_alert>(pAlert)) {
        if (t->flushes.empty()) return;
        const EFlush what = t->flushes.front();
        t->flushes.pop_front();
        if (what == EFlush::Fence) {
            const SFenced fenced = std::move(t->fenced.front());
            t->fenced.pop_front();
            if (!fenced.save.bDropped) Write(*t, fenced.resume, fenced.save);
        } else if (what == EFlush::AtRest && t->bAtRestWanted &&
                   std::find(t->flushes.begin(), t->flushes.end(), EFlush::AtRest) == t->flushes.end()) {
            t->bAtRestWanted = false;
            Save(*t, true, false);
        }
    } else if (auto* saved = lt::alert_cast<lt::save_resume_data_alert>(pAlert)) {
        if (t->saves.empty()) return;  // not asked for here
        const SSave save = t->saves.front();
        t->saves.pop_front();
        if (save.bDropped) return;
        // The pieces are taken now; the record waits until what they were
        // written from has reached the system.
        t->fenced.push_back({saved->params, save});
        Flush(*t, EFlush::Fence);
    } else if (lt::alert_cast<lt::save_resume_data_failed_alert>(pAlert)) {
        if (!t->saves.empty()) t->saves.pop_front();
    } else if (lt::alert_cast<lt::file_error_alert>(pAlert)) {
        // A piece taken may be one whose write failed.
        t->bDiskFailed = true;
        for (SSave& save : t->saves) save.bDropped = true;
        for (SFenced& fenced : t->fenced) fenced.save.bDropped = true;
    }
}

CRecordWriter& CResumeKeeper::Writer() {
    if (!m_pWriter) m_pWriter = std::make_unique<CRecordWriter>();
    return *m_pWriter;
}

void CResumeKeeper::Write(STorrent& t, const lt::add_torrent_params& resume, SSave save) {
    if (t.bChecking) return;  // the data it names is being checked
    const quint64 nWrite = ++m_nLastWrite;
    m_mapWrites.emplace(nWrite, SWrite{t.hash, save});
    Writer().Add([this, nWrite, ti = t.ti, resume, strRecord = RecordPath(t.hash),
                  strMarker = WritingMarkerPath(t.hash)] {
        Q_EMIT recordWritten(nWrite, WriteRecord(*ti, resume, strRecord, strMarker));
    });
}

// A record written at rest ends the marker, unless the torrent was marked
// writing again meanwhile.
void CResumeKeeper::OnWritten(quint64 nWrite, bool bWritten) {
    const auto it = m_mapWrites.find(nWrite);
    if (it == m_mapWrites.end()) return;
    const auto [hash, save] = it->second;
    m_mapWrites.erase(it);
    for (STorrent& t : m_torrents) {
        if (t.hash != hash || !bWritten || !save.bAtRest || save.nEpoch != t.nEpoch || !t.bWriting)
            continue;
        t.bWriting = false;
        QFile::remove(WritingMarkerPath(hash));
    }
    UpdateTimers();
}

void CResumeKeeper::BeginExit() {
    if (m_bExiting) return;
    m_bExiting = true;
    m_exitClock.start();
    UpdateTimers();
    for (STorrent& t : m_torrents)
        if (t.bWriting) WantRecordAtRest(t);
}

bool CResumeKeeper::IsExitPending() const {
    if (!m_bExiting || m_exitClock.elapsed() >= kResumeExitBoundMs) return false;
    if (!m_mapWrites.empty() || !m_mapFollows.empty()) return true;
    for (const STorrent& t : m_torrents)
        if (t.bAtRestWanted || !t.flushes.empty() || !t.saves.empty() || !t.fenced.empty())
            return true;
    return false;
}
