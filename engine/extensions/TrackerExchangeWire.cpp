/*
 * Reads and writes lt_tex messages, bencoded dictionaries whose "added" list holds tracker URLs,
 * and hashes a tracker list for comparison with a peer's. Parsing checks the structure only; the
 * URLs come back unfiltered for the caller to judge.
 */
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

}  // namespace

std::optional<std::vector<std::string>> ParseTexMessage(lt::span<char const> body) {
    lt::error_code ec;
    const lt::bdecode_node root = lt::bdecode(body, ec, nullptr, kDepthLimit, kTokenLimit);
    if (ec || root.type() != lt::bdecode_node::dict_t) return std::nullopt;
    std::vector<std::string> urls;
    const lt::bdecode_node added = root.dict_find_list("added");
    // A dictionary without the list is valid and adds nothing, unlike nullopt, on which the caller
    // drops the peer.
    if (!added) return urls;
    for (int i = 0; i < added.list_size(); ++i) {
        const lt::bdecode_node item = added.list_at(i);
        // Items of another type are skipped and the rest of the list still counts.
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

// Sorts its own copy, so the hash does not depend on the order of the URLs and the caller's list
// keeps its order.
lt::sha1_hash TrackerListHash(std::vector<std::string> urls) {
    std::sort(urls.begin(), urls.end());
    lt::hasher h;
    for (const std::string& url : urls) h.update(url.data(), int(url.size()));
    return h.final();
}
