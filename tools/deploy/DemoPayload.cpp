/*
 * Produces the demo files' layout and their bytes on demand. LayoutFor starts from the payload
 * table, and FillPayload hashes the file index with the number of each 8-byte word. No position is
 * kept between calls, so ranges can be requested in any order or split anywhere and still join up.
 */
#include "tools/deploy/DemoPayload.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/PayloadTable.h"
#include "tools/deploy/DemoSetupProgram.h"

namespace {

// splitmix64's finaliser: a fast, well-mixed 64-bit value per 8-byte word.
inline std::uint64_t Mix64(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

inline std::uint64_t Word(int nFile, std::uint64_t nWord) {
    // The top byte holds the file index plus one, which keeps the files' words distinct while word
    // numbers stay below 2^56.
    return Mix64((static_cast<std::uint64_t>(nFile + 1) << 56) ^ nWord);
}

}  // namespace

DeployLayout LayoutFor(DeployScale scale) {
    DeployLayout layout;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const PayloadFile& f = kPayloadTable[i];
        layout[i] = {f.pszName, f.nBytes, f.nPieceLength};
    }
    if (scale == DeployScale::Tiny) {
        // Sizes that are not multiples of the piece length, so every last piece is short.
        constexpr std::int64_t kTiny[5] = {209911, 210000, 210000, 89916, 40369};
        for (std::size_t i = 0; i < layout.size(); ++i) {
            // Names stay from the table. For example, 209911 bytes make 12 full pieces and a last
            // one of 13303.
            layout[i].nBytes = kTiny[i];
            layout[i].nPieceLength = 16384;
        }
    }
    return layout;
}

bool ParseScale(const std::string& text, DeployScale* pScale) {
    // Matching is case-sensitive, and unknown text leaves *pScale untouched.
    if (text == "demo") *pScale = DeployScale::Demo;
    else if (text == "tiny") *pScale = DeployScale::Tiny;
    else return false;
    return true;
}

void FillPayload(int nFile, std::uint64_t offset, unsigned char* buf, std::size_t len) {
    // The setup program begins with a real Windows program.
    if (nFile == kSetupProgramFile && offset < DemoSetupProgram().size()) {
        const std::vector<unsigned char>& image = DemoSetupProgram();
        const std::size_t n = std::min<std::size_t>(len, image.size() - offset);
        std::memcpy(buf, image.data() + offset, n);
        buf += n;
        // Words are still counted from the file's start, not from the image's end.
        offset += n;
        len -= n;
        if (len == 0) return;
    }
    // Bytes of each word are taken little-endian, whatever the host.
    auto putBytes = [&](std::uint64_t nWord, unsigned nFrom, unsigned nTo) {
        const std::uint64_t v = Word(nFile, nWord);
        for (unsigned k = nFrom; k < nTo; ++k) *buf++ = static_cast<unsigned char>(v >> (8 * k));
    };
    std::uint64_t nWord = offset / 8;
    const unsigned nHead = static_cast<unsigned>(offset % 8);
    if (nHead != 0) {
        // A short range can end inside its first word: offset 13 with len 2 takes bytes 5 and 6 of
        // word 1, leaving len 0.
        const unsigned nTo = static_cast<unsigned>(std::min<std::uint64_t>(8, nHead + len));
        putBytes(nWord++, nHead, nTo);
        len -= nTo - nHead;
    }
    for (; len >= 8; len -= 8, ++nWord) {
        if constexpr (std::endian::native == std::endian::little) {
            const std::uint64_t v = Word(nFile, nWord);
            std::memcpy(buf, &v, 8);
            buf += 8;
        } else {
            putBytes(nWord, 0, 8);
        }
    }
    if (len != 0) putBytes(nWord, 0, static_cast<unsigned>(len));
}
