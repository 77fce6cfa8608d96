// The other side of the planted-configuration test: a program that lets OpenSSL
// read its configuration from the folder compiled into the library, as any
// program does that does not ask otherwise. It prints that folder and whether the
// configuration was read, so the test can show that a file planted there is
// found and its module loaded, and that the downloader still loads nothing.
#include <openssl/crypto.h>

#include <cstdio>

int main() {
    std::printf("%s\n", OpenSSL_version(OPENSSL_DIR));
    const int nOk = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    std::printf("configuration %s\n", nOk ? "read" : "failed");
    return 0;
}
