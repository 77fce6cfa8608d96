#pragma once
#include <libtorrent/disk_interface.hpp>
#include <libtorrent/session_params.hpp>

namespace lt = libtorrent;

// The library's own disk subsystem, with two changes: the hash of a downloaded
// piece is taken on the hashing threads, as the hashes of a check are, instead
// of on the threads that write the payload (otherwise both writer threads take
// every kind of job, and while one writes a file the other, writing the same
// file, spins on the file's lock in the kernel); and no payload file is written or
// read through a link or in something other than a regular file (PayloadNameGuard.h).
lt::disk_io_constructor_type PieceHashDiskIoConstructor();
