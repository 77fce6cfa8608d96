#include "engine/TorrentErrorText.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>

#include "engine/TextConversions.h"

namespace {

// What went wrong, in words a user can act on. The system's own numbers (errno,
// or Windows' error codes) are read through their portable condition.
QString ErrorCauseText(const libtorrent::error_code& ec) {
    using boost::system::errc::errc_t;
    namespace errc = boost::system::errc;
    const boost::system::error_condition condition = ec.default_error_condition();
#ifdef EDQUOT  // a quota has its own number where the system has quotas
    if (condition == boost::system::error_condition(EDQUOT, boost::system::generic_category()))
        return QStringLiteral("磁盘空间不足");
#endif
    if (condition.category() == boost::system::generic_category()) {
        switch (static_cast<errc_t>(condition.value())) {
            case errc::permission_denied:
            case errc::operation_not_permitted:
            case errc::read_only_file_system: return QStringLiteral("没有写入该文件夹的权限");
            case errc::no_space_on_device: return QStringLiteral("磁盘空间不足");
            case errc::not_a_directory:
            case errc::file_exists: return QStringLiteral("保存路径不是文件夹");
            case errc::filename_too_long: return QStringLiteral("保存路径过长");
            case errc::no_such_file_or_directory: return QStringLiteral("保存路径不存在");
            case errc::io_error: return QStringLiteral("磁盘读写错误");
            // The library turns a fault on a mapped file (a full disk under a
            // sparse file, a failing disk) into this.
            case errc::bad_address: return QStringLiteral("磁盘空间不足或磁盘读写错误");
            // A move to another disk is a copy; the library names the rename's
            // failure, not the copy's.
            case errc::cross_device_link:
                return QStringLiteral("无法把文件复制到该文件夹所在的磁盘（空间不足或无法写入）");
            default: break;
        }
    }
#ifdef _WIN32
    // What a failing or removed disk answers on Windows (and what Wine makes of
    // EIO) has no portable condition.
    if (ec.category() == boost::system::system_category()) {
        switch (ec.value()) {
            case ERROR_NOT_READY:
            case ERROR_CRC:
            case ERROR_SECTOR_NOT_FOUND:
            case ERROR_GEN_FAILURE:
            case ERROR_IO_DEVICE:
            case ERROR_DEVICE_NOT_CONNECTED: return QStringLiteral("磁盘读写错误");
            default: break;
        }
    }
#endif
    if (!ec) return QStringLiteral("未知错误");
    // The system's own words come in the locale's narrow character set (on
    // Windows the ANSI code page), not in UTF-8.
    return AnsiToWide(ec.message());
}

}  // namespace

QString TorrentErrorText(const libtorrent::error_code& ec, const QString& strFolder,
                         const QString& strFile) {
    return TorrentErrorText(ErrorCauseText(ec), strFolder, strFile);
}

QString TorrentErrorText(const QString& strCause, const QString& strFolder, const QString& strFile) {
    QString text = QStringLiteral("下载出错：") + strCause + QStringLiteral("。\n保存路径：") + strFolder;
    if (!strFile.isEmpty()) text += QStringLiteral("\n文件：") + strFile;
    text += QStringLiteral("\n下载已暂停。是否把已下载的文件移到其他文件夹后继续下载？\n"
                           "（选择“否”：请排除问题后点击“继续”按钮继续下载。）");
    return text;
}

QString MoveErrorText(const libtorrent::error_code& ec, const QString& strFrom,
                      const QString& strTo, const QString& strFile, bool bAllBack) {
    const bool bNameTaken = ec == boost::system::errc::file_exists;
    QString text = QStringLiteral("无法把已下载的文件移到“") + strTo + QStringLiteral("”：") +
                   (bNameTaken ? QStringLiteral("该文件夹中已有同名文件，不会覆盖它") : ErrorCauseText(ec)) +
                   QStringLiteral("。");
    if (!strFile.isEmpty()) text += QStringLiteral("\n文件：") + strFile;
    text += bAllBack ? QStringLiteral("\n已下载的文件仍在“") + strFrom + QStringLiteral("”。")
                     : QStringLiteral("\n部分文件已在“") + strTo + QStringLiteral("”，其余仍在“") +
                           strFrom + QStringLiteral("”。");
    text += QStringLiteral("\n下载已暂停。请排除问题后点击“继续”按钮继续下载。");
    return text;
}
