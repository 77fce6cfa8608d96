#pragma once
#include <QApplication>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <cstdio>
#include <sys/types.h>

// A private Xvfb for one test run: started on a display number it picks itself
// (-displayfd), waited for with a bound, and killed when the object goes.
class CXvfb {
public:
    CXvfb() = default;
    ~CXvfb();
    CXvfb(const CXvfb&) = delete;
    CXvfb& operator=(const CXvfb&) = delete;

    // Starts the server with one screen of that size and any further arguments;
    // false when it does not come up within nTimeoutMs.
    bool Start(const QString& xvfbPath, int nTimeoutMs, QSize screen = QSize(1024, 768),
               const QStringList& extraArgs = {});
    QString Display() const { return m_strDisplay; }

private:
    pid_t m_pid = -1;
    QString m_strDisplay;
};

// Real pointer input through the XTEST extension (libXtst, loaded at run time).
class CXTestPointer {
public:
    CXTestPointer();
    ~CXTestPointer();
    CXTestPointer(const CXTestPointer&) = delete;
    CXTestPointer& operator=(const CXTestPointer&) = delete;

    bool IsReady() const { return m_pDisplay != nullptr; }
    void MoveTo(int x, int y);
    void Click(int x, int y);  // left button at a screen point

private:
    void* m_hX11 = nullptr;
    void* m_hXtst = nullptr;
    void* m_pDisplay = nullptr;
    int (*m_pfnMotion)(void*, int, int, int, unsigned long) = nullptr;
    int (*m_pfnButton)(void*, unsigned, int, unsigned long) = nullptr;
    int (*m_pfnSync)(void*, int) = nullptr;
    int (*m_pfnClose)(void*) = nullptr;
};

// A test program's main: runs the QtTest class Test on a private Xvfb through
// Qt's xcb platform.
template <class Test>
int RunTestOnXvfb(int argc, char** argv, QSize screen = QSize(1024, 768),
                  const QStringList& extraArgs = {}) {
    CXvfb xvfb;
    if (!xvfb.Start(qEnvironmentVariable("ZQ3_XVFB", QStringLiteral("Xvfb")), 10000, screen, extraArgs)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", xvfb.Display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
