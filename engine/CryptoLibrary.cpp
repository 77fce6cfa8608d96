#include "engine/CryptoLibrary.h"

#ifdef _WIN32
#include <openssl/crypto.h>
#endif

void StartCryptoLibraryWithoutConfiguration() {
#ifdef _WIN32
    // The first initialisation decides: a later one that asks for the
    // configuration (libtorrent's, through OPENSSL_init_ssl) finds it done.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
#endif
}
