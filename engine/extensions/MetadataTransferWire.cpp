/*
 * Turns LT_metadata message bodies into checked requests, runs of parts into byte ranges, and
 * answers into whole wire messages. The part numbers from ParseLegacyMetadataMessage go to
 * SliceOfMetadata, whose range picks the bytes for EncodeLegacyMetadataData. The functions share
 * no state.
 */
#include "engine/extensions/MetadataTransferWire.h"

#include <cstdint>

#include "engine/extensions/ExtendedMessage.h"

namespace {

constexpr char kRequest = 0;
constexpr char kData = 1;
constexpr char kDontHave = 2;

void AppendInt32(std::vector<char>& out, std::int32_t v) {
    const auto u = std::uint32_t(v);
    out.insert(out.end(), {char(u >> 24), char(u >> 16), char(u >> 8), char(u)});
}

// Byte position of a part boundary: ceil(part * total / 256), in 64 bits.
std::int64_t Boundary(std::int64_t part, std::int64_t total) {
    // Adding 255 before the division rounds up: with 1000 bytes, part 1 starts at 1255 / 256 = 4
    // and part 2 at 2255 / 256 = 8.
    return (part * total + kLegacyMetadataParts - 1) / kLegacyMetadataParts;
}

}  // namespace

LegacyMetadataMessage ParseLegacyMetadataMessage(lt::span<char const> body) {
    LegacyMetadataMessage msg;
    if (body.empty()) return msg;
    if (body[0] == kDontHave && body.size() == 1) {
        msg.kind = LegacyMetadataKind::DontHave;
    } else if (body[0] == kRequest && body.size() == kLegacyRequestSize) {
        // Read as unsigned, since a plain char may be signed and would turn 200 into -56.
        const int start = static_cast<unsigned char>(body[1]);
        // A count byte of 255 means all 256 parts, which fits only with start 0.
        const int count = static_cast<unsigned char>(body[2]) + 1;
        if (start + count > kLegacyMetadataParts) return msg;
        msg = {LegacyMetadataKind::Request, start, count};
    }
    return msg;
}

std::optional<MetadataSlice> SliceOfMetadata(int nTotal, int nStart, int nCount) {
    if (nTotal <= 0 || nStart < 0 || nCount < 1 || nStart + nCount > kLegacyMetadataParts)
        return std::nullopt;
    const std::int64_t begin = Boundary(nStart, nTotal);
    // The next run begins at this same boundary, so runs neither overlap nor leave gaps; below 256
    // bytes some parts are empty.
    const std::int64_t end = Boundary(nStart + nCount, nTotal);
    if (end > nTotal) return std::nullopt;  // cannot happen with the checks above
    return MetadataSlice{int(begin), int(end - begin)};
}

std::vector<char> EncodeLegacyMetadataData(int nPeerMessageId, int nTotal, int nOffset,
                                           lt::span<char const> bytes) {
    std::vector<char> body{kData};
    body.reserve(9 + bytes.size());
    AppendInt32(body, nTotal);
    AppendInt32(body, nOffset);
    body.insert(body.end(), bytes.begin(), bytes.end());
    return ExtendedMessage(nPeerMessageId, body);
}

std::vector<char> EncodeLegacyMetadataDontHave(int nPeerMessageId) {
    const char body[] = {kDontHave};
    return ExtendedMessage(nPeerMessageId, body);
}
