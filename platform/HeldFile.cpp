#include "platform/HeldFile.h"

CHeldFile::~CHeldFile() { Close(); }

// A write changes the file's times; a rename, a removal or a replacement of the
// file or of a folder on its path leaves the name to another file, or to none.
bool CHeldFile::Unchanged() const {
    SState now, atPath;
    return IsOpen() && StateOfHandle(now) && now == m_opened && StateOfPath(atPath) &&
           atPath.nDevice == m_opened.nDevice && atPath.nFile == m_opened.nFile;
}
