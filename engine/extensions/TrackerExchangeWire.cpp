#include "engine/extensions/TrackerExchangeWire.h"

#include <algorithm>
#include <iterator>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/hasher.hpp>

#include "engine/extensions/ExtendedMessage.h"

namespace {

// A dictionary with one list of strings needs depth 2; a little room for keys a
// newer peer may add. Tokens are bounded by the body size anyway.
constexpr int kDepthLimit = 8;
constexpr int kTokenLimit = kMaxTexMessageSize;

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

}  // namespace

bool IsExchangeableTrackerUrl(std::string_view url) {
    if (url.empty() || url.size() > kMaxTexUrlLength) return false;
    // Printable ASCII only: no control characters, spaces or binary.
    if (!std::all_of(url.begin(), url.end(), [](char c) { return c > 0x20 && c < 0x7f; }))
        return false;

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
    if (rest.empty()) return false;

    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);

    std::string_view host;
    std::string_view port;
    bool bHasPort = false;
    if (authority.substr(0, 1) == "[") {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            port = after.substr(1);
            bHasPort = true;
        }
        if (!IsIPv6Literal(host)) return false;
    } else {
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            bHasPort = true;
        }
        if (!IsHostName(host)) return false;
    }
    if (bHasPort && !IsPort(port)) return false;
    return bHasPort || !bPortRequired;
}

std::optional<std::vector<std::string>> ParseTexMessage(lt::span<char const> body) {
    lt::error_code ec;
    const lt::bdecode_node root = lt::bdecode(body, ec, nullptr, kDepthLimit, kTokenLimit);
    if (ec || root.type() != lt::bdecode_node::dict_t) return std::nullopt;
    std::vector<std::string> urls;
    const lt::bdecode_node added = root.dict_find_list("added");
    if (!added) return urls;
    for (int i = 0; i < added.list_size(); ++i) {
        const lt::bdecode_node item = added.list_at(i);
        if (item.type() == lt::bdecode_node::string_t) urls.emplace_back(item.string_value());
    }
    return urls;
}

std::vector<char> EncodeTexMessage(int nPeerMessageId, const std::vector<std::string>& urls) {
    lt::entry tex;
    lt::entry::list_type& added = tex["added"].list();
    for (const std::string& url : urls) added.emplace_back(url);
    std::vector<char> body;
    lt::bencode(std::back_inserter(body), tex);
    return ExtendedMessage(nPeerMessageId, body);
}

lt::sha1_hash TrackerListHash(std::vector<std::string> urls) {
    std::sort(urls.begin(), urls.end());
    lt::hasher h;
    for (const std::string& url : urls) h.update(url.data(), int(url.size()));
    return h.final();
}
