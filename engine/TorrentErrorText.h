#pragma once
#include <libtorrent/error_code.hpp>

#include <QString>

// The message shown when the download stops on an error: what went wrong, in
// words a user can act on, the folder, and how to go on. strFile is the file the
// error is about, when known.
QString TorrentErrorText(const libtorrent::error_code& ec, const QString& strFolder,
                         const QString& strFile);
