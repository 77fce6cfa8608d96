// Fuzz target: a message body of the older metadata transfer as a peer sends it,
// whole and cut short, and the slice of the metadata a request asks for.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/extensions/MetadataTransferWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Four bytes of metadata size, one byte for where the body is cut, then the body.
    if (size < 5) return 0;
    const std::int32_t total =
        std::int32_t(std::uint32_t(data[0]) << 24 | std::uint32_t(data[1]) << 16 |
                     std::uint32_t(data[2]) << 8 | data[3]);
    const lt::span<char const> body(reinterpret_cast<const char*>(data + 5),
                                    std::ptrdiff_t(size - 5));
    const LegacyMetadataMessage msg = ParseLegacyMetadataMessage(body);
    const auto cut = body.first(std::ptrdiff_t(data[4]) * body.size() / 256);
    // No message is a part of another: a body cut short is never taken.
    if (msg.kind != LegacyMetadataKind::Invalid &&
        ParseLegacyMetadataMessage(cut).kind != LegacyMetadataKind::Invalid)
        std::abort();
    if (msg.kind != LegacyMetadataKind::Request) return 0;
    if (body.size() != kLegacyRequestSize || msg.nStart < 0 || msg.nCount < 1 ||
        msg.nStart + msg.nCount > kLegacyMetadataParts)
        std::abort();

    const auto slice = SliceOfMetadata(total, msg.nStart, msg.nCount);
    if (total > 0 && !slice) std::abort();
    if (!slice) return 0;
    if (slice->nOffset < 0 || slice->nLength < 0 || slice->nOffset > total - slice->nLength)
        std::abort();
    // An answer carries exactly the slice (kept small here: the size is the input's).
    if (slice->nLength <= 64 * 1024) {
        const std::vector<char> bytes(std::size_t(slice->nLength), 'x');
        const std::vector<char> answer =
            EncodeLegacyMetadataData(9, total, slice->nOffset, lt::span<char const>(bytes));
        if (answer.size() != 4 + 2 + 9 + bytes.size()) std::abort();
    }
    return 0;
}
