#pragma once
// A mount namespace of the test's own, so that it can mount a read-only folder or
// a small disk without touching the machine. Entered in main, before any thread
// exists; true when it worked. Windows has none: false there.
#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#endif

inline bool EnterPrivateMounts() {
#ifdef _WIN32
    return false;
#else
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
#endif
}

// Runs the QtTest object T in a private mount namespace; g_bPrivateMounts tells
// the tests whether they have one.
#define ZQ3_TEST_MAIN_WITH_PRIVATE_MOUNTS(T)              \
    int main(int argc, char** argv) {                    \
        g_bPrivateMounts = EnterPrivateMounts();         \
        QCoreApplication app(argc, argv);                \
        T test;                                          \
        QTEST_SET_MAIN_SOURCE_PATH                       \
        return QTest::qExec(&test, argc, argv);          \
    }
