#pragma once
#include <libtorrent/span.hpp>
#include <optional>
#include <vector>

namespace lt = libtorrent;

// The older metadata transfer ("LT_metadata"): the info dictionary is cut into 256
// equal parts; a request names a run of them, the answer carries the bytes.
//   request    0, start (0..255), count - 1 (0..255)
//   data       1, total size (int32), offset (int32), bytes
//   don't have 2
inline constexpr char kLegacyMetadataName[] = "LT_metadata";
inline constexpr int kLegacyMetadataId = 14;  // our id for it in the extension handshake
inline constexpr int kLegacyMetadataParts = 256;
inline constexpr int kLegacyRequestSize = 3;  // the longest message this side accepts

enum class LegacyMetadataKind { Request, DontHave, Invalid };

struct LegacyMetadataMessage {
    LegacyMetadataKind kind = LegacyMetadataKind::Invalid;
    int nStart = 0;  // first part asked for
    int nCount = 0;  // parts asked for, 1..256, nStart + nCount <= 256
};

// Reads one whole message body as this side accepts it: a request within the 256
// parts, or a "don't have". Data (never asked for here), unknown types, wrong
// lengths and requests reaching past the last part are Invalid.
LegacyMetadataMessage ParseLegacyMetadataMessage(lt::span<char const> body);

struct MetadataSlice {
    int nOffset = 0;
    int nLength = 0;
};

// The bytes of parts [nStart, nStart + nCount) of a metadata of nTotal bytes, with
// the rounding older peers use (each part boundary rounded up). No value when the
// parts or the size are out of range.
std::optional<MetadataSlice> SliceOfMetadata(int nTotal, int nStart, int nCount);

// Whole wire messages addressed with the peer's id for the extension.
std::vector<char> EncodeLegacyMetadataData(int nPeerMessageId, int nTotal, int nOffset,
                                           lt::span<char const> bytes);
std::vector<char> EncodeLegacyMetadataDontHave(int nPeerMessageId);
