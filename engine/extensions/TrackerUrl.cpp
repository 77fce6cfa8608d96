#include "engine/extensions/TrackerUrl.h"

#include <algorithm>
#include <boost/asio/ip/address_v6.hpp>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// The parts of a URL where libtorrent finds them: user info up to the first "@"
// of the authority, host up to ":" (or inside brackets), port, then the rest.
struct UrlParts {
    std::string_view userinfo;  // with its "@" removed; empty when there is none
    std::size_t nAts = 0;       // "@" in the authority
    std::string_view host;
    bool bBracketed = false;  // an IPv6 literal in brackets
    std::string_view path;    // after the authority up to the query (a fragment included)
};

bool IsPort(std::string_view s) {
    if (s.empty() || s.size() > 5) return false;
    int port = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535;
}

bool IsHostName(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_';
    });
}

bool IsIPv6Literal(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
               c == ':' || c == '.';
    });
}

// The parts of an exchangeable URL; none for any other.
std::optional<UrlParts> SplitTrackerUrl(std::string_view url) {
    if (url.empty() || url.size() > kMaxTrackerUrlLength) return std::nullopt;
    // Printable ASCII only: no control characters, spaces or binary.
    if (!std::all_of(url.begin(), url.end(), [](char c) { return c > 0x20 && c < 0x7f; }))
        return std::nullopt;

    std::string_view rest;
    bool bPortRequired = false;
    for (auto [scheme, portRequired] : {std::pair{std::string_view("http://"), false},
                                        std::pair{std::string_view("https://"), false},
                                        std::pair{std::string_view("udp://"), true}}) {
        if (url.substr(0, scheme.size()) == scheme) {
            rest = url.substr(scheme.size());
            bPortRequired = portRequired;
            break;
        }
    }
    if (rest.empty()) return std::nullopt;

    UrlParts parts;
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view afterAuthority = rest.substr(authorityEnd);
    parts.path = afterAuthority.substr(0, afterAuthority.find('?'));
    parts.nAts = std::size_t(std::count(authority.begin(), authority.end(), '@'));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        parts.userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
    }

    std::string_view port;
    bool bHasPort = false;
    if (authority.substr(0, 1) == "[") {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        parts.host = authority.substr(1, close - 1);
        parts.bBracketed = true;
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
            bHasPort = true;
        }
        if (!IsIPv6Literal(parts.host)) return std::nullopt;
    } else {
        const auto colon = authority.find(':');
        parts.host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            bHasPort = true;
        }
        if (!IsHostName(parts.host)) return std::nullopt;
    }
    if (bHasPort && !IsPort(port)) return std::nullopt;
    if (!bHasPort && bPortRequired) return std::nullopt;
    return parts;
}

// --- addresses -------------------------------------------------------------

// IPv4 ranges no peer on the Internet can legitimately send us to.
struct V4Range {
    std::uint32_t nBase;
    int nPrefix;
};
constexpr V4Range kRefusedV4[] = {
    {0x00000000, 8},   // "this network"; 0.0.0.0 reaches the local host
    {0x0a000000, 8},   // private
    {0x64400000, 10},  // shared address space (carrier-grade NAT)
    {0x7f000000, 8},   // loopback
    {0xa9fe0000, 16},  // link-local
    {0xac100000, 12},  // private
    {0xc0a80000, 16},  // private
    {0xe0000000, 4},   // multicast: a UDP announce would go to every host listening
    {0xf0000000, 4},   // reserved, and the broadcast address
};

bool IsPublicV4(std::uint32_t a) {
    return std::none_of(std::begin(kRefusedV4), std::end(kRefusedV4), [a](const V4Range& r) {
        return (a >> (32 - r.nPrefix)) == (r.nBase >> (32 - r.nPrefix));
    });
}

bool IsPublicV6(const std::array<std::uint8_t, 16>& b) {
    auto v4At = [&b](int i) {
        return std::uint32_t(b[i]) << 24 | std::uint32_t(b[i + 1]) << 16 |
               std::uint32_t(b[i + 2]) << 8 | std::uint32_t(b[i + 3]);
    };
    auto zeros = [&b](int from, int to) {
        return std::all_of(b.begin() + from, b.begin() + to, [](std::uint8_t x) { return x == 0; });
    };
    if (zeros(0, 12)) return false;  // ::, ::1 and the IPv4-compatible ::a.b.c.d
    if (zeros(0, 10) && b[10] == 0xff && b[11] == 0xff) return IsPublicV4(v4At(12));  // mapped
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && zeros(4, 12))
        return IsPublicV4(v4At(12));                               // NAT64 64:ff9b::/96
    if (b[0] == 0x20 && b[1] == 0x02) return IsPublicV4(v4At(2));  // 6to4 2002::/16
    if ((b[0] & 0xfe) == 0xfc) return false;                       // unique-local fc00::/7
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;       // link-local fe80::/10
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return false;       // site-local fec0::/10
    if (b[0] == 0xff) return false;                                // multicast
    return true;
}

// One part of a numeric IPv4 host as resolvers read it (inet_aton): decimal,
// octal with a leading 0, hexadecimal with 0x. None past 32 bits or on any other
// character.
std::optional<std::uint64_t> NumberPart(std::string_view s) {
    int base = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        base = 8;
        s.remove_prefix(1);
    } else if (s.empty()) {
        return std::nullopt;
    }
    std::uint64_t v = 0;
    for (char c : s) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        if (d < 0 || d >= base) return std::nullopt;
        v = v * std::uint64_t(base) + std::uint64_t(d);
        if (v > 0xffffffffu) return std::nullopt;
    }
    return v;
}

// A host of one to four numeric parts ("127.1", "0x7f.0.0.1", "2130706433"),
// the last filling the remaining bytes; none if it is not one.
std::optional<std::uint32_t> NumericV4(std::string_view host) {
    std::uint64_t parts[4];
    int n = 0;
    for (std::size_t pos = 0;;) {
        const std::size_t dot = host.find('.', pos);
        if (n == 4) return std::nullopt;
        const auto v =
            NumberPart(host.substr(pos, dot == std::string_view::npos ? dot : dot - pos));
        if (!v) return std::nullopt;
        parts[n++] = *v;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    std::uint32_t a = 0;
    for (int i = 0; i < n - 1; ++i) {
        if (parts[i] > 0xff) return std::nullopt;
        a |= std::uint32_t(parts[i]) << (24 - 8 * i);
    }
    const int lastBits = 32 - 8 * (n - 1);
    if (lastBits < 32 && parts[n - 1] >> lastBits) return std::nullopt;
    return a | std::uint32_t(parts[n - 1]);
}

bool EndsWithNumber(std::string_view label) {
    if (label.size() >= 2 && label[0] == '0' && label[1] == 'x')
        return std::all_of(label.begin() + 2, label.end(),
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    return !label.empty() &&
           std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Names that only mean something on the local network or the machine itself.
constexpr std::string_view kLocalNames[] = {"localhost", "local", "home.arpa", "internal"};

bool IsPublicHost(std::string_view hostIn, bool bBracketed) {
    if (bBracketed) {
        const std::string text(hostIn);
        // A zone ("%eth0") names one machine's own interfaces.
        if (text.find('%') != std::string::npos) return false;
        boost::system::error_code ec;
        const boost::asio::ip::address_v6 address = boost::asio::ip::make_address_v6(text, ec);
        return !ec && IsPublicV6(address.to_bytes());
    }
    std::string host(hostIn);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    std::string_view name = host;
    if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);  // a fully qualified name
    if (name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos)
        return false;  // an empty label

    const std::size_t lastDot = name.rfind('.');
    const std::string_view last =
        lastDot == std::string_view::npos ? name : name.substr(lastDot + 1);
    if (EndsWithNumber(last)) {
        const auto a = NumericV4(name);
        return a && IsPublicV4(*a);
    }
    if (lastDot == std::string_view::npos) return false;  // one label: resolved locally
    for (std::string_view local : kLocalNames) {
        if (name == local) return false;
        if (name.size() > local.size() && name.substr(name.size() - local.size()) == local &&
            name[name.size() - local.size() - 1] == '.')
            return false;
    }
    return true;
}

// --- path ------------------------------------------------------------------

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One round of percent-decoding; escapes that are not two hex digits stay.
std::string PercentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out.push_back(char(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// A "." or ".." segment anywhere in the path, decoded as often as it decodes (a
// server behind another may decode twice), with "\" as a separator too and
// ";" parameters ignored, as some servers read paths.
bool HasDotSegment(std::string_view path) {
    std::string decoded(path);
    for (std::string next = PercentDecoded(decoded); next != decoded; next = PercentDecoded(next))
        decoded = next;
    std::size_t begin = 0;
    while (begin <= decoded.size()) {
        std::size_t end = decoded.find_first_of("/\\", begin);
        if (end == std::string::npos) end = decoded.size();
        std::string_view segment(decoded.data() + begin, end - begin);
        segment = segment.substr(0, segment.find(';'));
        if (segment == "." || segment == "..") return true;
        begin = end + 1;
    }
    return false;
}

}  // namespace

bool IsExchangeableTrackerUrl(std::string_view url) { return SplitTrackerUrl(url).has_value(); }

bool IsPublicTrackerUrl(std::string_view url) {
    const std::optional<UrlParts> parts = SplitTrackerUrl(url);
    if (!parts) return false;
    // libtorrent takes user info only up to the first "@" and only when it holds a
    // ":"; any other "@" would make it see another host than the one checked.
    if (parts->nAts > 1 ||
        (parts->nAts == 1 && parts->userinfo.find(':') == std::string_view::npos))
        return false;
    return IsPublicHost(parts->host, parts->bBracketed) && !HasDotSegment(parts->path);
}
