#include "platform/CodePage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>

namespace {

// Converts `in` with iconv from `from` to `to`. On an input sequence the target
// cannot hold or the source does not define, skips `skip(rest)` bytes of input
// and writes `replacement`.
template <class Skip>
std::string Convert(const char* from, const char* to, const std::string& in,
                    const std::string& replacement, Skip skip) {
    std::string out;
    if (in.empty()) return out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return in;
    out.reserve(in.size() * 2);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[1024];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst - buf);
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: one unconvertible or broken character.
        const size_t n = std::min(srcLeft, skip(src, srcLeft));
        src += n;
        srcLeft -= n;
        out += replacement;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, dst - buf);
    iconv_close(cd);
    return out;
}

// Length of the UTF-8 sequence starting at p (at least 1).
size_t Utf8SequenceLength(const char* p, size_t left) {
    const unsigned char c = static_cast<unsigned char>(*p);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    for (size_t i = 1; i < n; ++i)
        if (i >= left || (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return i;
    return n;
}

std::string LocaleCodeset() { return nl_langinfo(CODESET); }

}  // namespace

std::string LocaleFromWide(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return Convert("UTF-8", LocaleCodeset().c_str(), utf8.toStdString(), "?", Utf8SequenceLength);
}

QString LocaleToWide(const std::string& text) {
    const std::string utf8 = Convert(LocaleCodeset().c_str(), "UTF-8", text, "\xEF\xBF\xBD",
                                     [](const char*, size_t) { return size_t{1}; });
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

void UseUserLocale() {
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}
