#pragma once
#include <libtorrent/disk_interface.hpp>
#include <libtorrent/session_params.hpp>

namespace lt = libtorrent;

// The library's own disk subsystem, with one change: the hash of a downloaded
// piece is taken on the hashing threads, as the hashes of a check are, instead
// of on the threads that write the payload. Otherwise both writer threads take
// every kind of job, and while one writes a file the other, writing the same
// file, spins on the file's lock in the kernel.
lt::disk_io_constructor_type PieceHashDiskIoConstructor();
