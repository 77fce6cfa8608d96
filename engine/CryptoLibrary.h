#pragma once

// OpenSSL, which libtorrent uses for hashing, encryption and HTTPS, would read a
// configuration file the first time it starts, and that file may load any module
// it names. On Windows no administrator owns such a file: the folder compiled
// into the library is one that may not exist, and its drive's users may be able
// to make it. So there the program tells OpenSSL, before anything else starts it,
// to read no configuration at all; it needs none. Elsewhere the system's own
// configuration (an administrator's) is read as usual.
void StartCryptoLibraryWithoutConfiguration();
