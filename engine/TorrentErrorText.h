#pragma once
#include <libtorrent/error_code.hpp>

#include <QString>

// The question asked when the download stops on an error: what went wrong, the
// folder, and the two ways on (another folder, or Continue once the cause is
// gone). strFile is the file the error is about, when known.
QString TorrentErrorText(const libtorrent::error_code& ec, const QString& strFolder,
                         const QString& strFile);
// The same question with the cause already in words.
QString TorrentErrorText(const QString& strCause, const QString& strFolder, const QString& strFile);

// The message when the download could not be moved to the chosen folder: the
// files stay in strFrom, or (when some could not come back) are in both. EEXIST:
// the folder holds a file with a payload name, which was left alone.
QString MoveErrorText(const libtorrent::error_code& ec, const QString& strFrom,
                      const QString& strTo, const QString& strFile, bool bAllBack);
