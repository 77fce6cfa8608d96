#pragma once
#include <QString>
#include <cstdint>

// A regular file held open for reading from its check until it has been used
// (the setup program, from the check of its bytes until the shell has started
// it), so that what is used is what was checked. It is opened without following
// a link at its name, and read through that one handle.
//   Windows: shared for reading only. While it is held nobody can write the
//   file, delete it or rename it (or another file over it).
//   Linux: nothing can forbid that to whoever may write the folder; Unchanged()
//   tells whether it happened up to the moment it is asked. The desktop's
//   handler then opens the file again by its name: a handler takes names, and
//   the setup program runs from its own folder, beside the parts it installs.
class CHeldFile {
public:
    explicit CHeldFile(const QString& strPath);
    ~CHeldFile();
    CHeldFile(const CHeldFile&) = delete;
    CHeldFile& operator=(const CHeldFile&) = delete;

    // A regular file was there and is held.
    bool IsOpen() const;
    // Its size when it was opened, -1 when it was not.
    long long Size() const { return m_opened.nSize; }
    // Reads up to nBytes from where the last read ended; the bytes read (0 at
    // the end), -1 on an error.
    long long Read(char* pBuffer, long long nBytes);
    // The path still names the held file, and nothing was written to it since
    // it was opened.
    bool Unchanged() const;
    // Lets go of it.
    void Close();

private:
    // What tells one file and one state of it from another.
    struct SState {
        unsigned long long nDevice = 0, nFile = 0;
        long long nSize = -1, nWriteTime = 0, nChangeTime = 0;
        bool operator==(const SState&) const = default;
    };
    bool StateOfHandle(SState& state) const;
    bool StateOfPath(SState& state) const;

    QString m_strPath;
    std::intptr_t m_nHandle = -1;  // a descriptor, or a HANDLE on Windows
    SState m_opened;  // when it was opened
};
