// Fuzz target: a tracker-exchange message body as a peer sends it, whole and cut
// short, and the checks on each URL in it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/extensions/TrackerExchangeWire.h"
#include "engine/extensions/TrackerUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte says where the body is cut for the partial read; the rest is
    // the body.
    if (size == 0) return 0;
    const lt::span<char const> body(reinterpret_cast<const char*>(data + 1),
                                    std::ptrdiff_t(size - 1));
    const auto urls = ParseTexMessage(body);
    const auto cut = body.first(std::ptrdiff_t(data[0]) * body.size() / 256);
    const auto partial = ParseTexMessage(cut);

    // Bodies are bencoded and read up to the end of the dictionary: what a part
    // of a body already says, the whole body says alike.
    if (partial && urls != partial) std::abort();
    if (!urls) return 0;
    for (const std::string& url : *urls) {
        const bool exchangeable = IsExchangeableTrackerUrl(url);
        if (IsPublicTrackerUrl(url) && !exchangeable) std::abort();
        if (url.size() > kMaxTrackerUrlLength && exchangeable) std::abort();
    }
    // What the session sends comes back as it went.
    const std::vector<char> msg = EncodeTexMessage(7, *urls);
    if (msg.size() < 6) std::abort();
    const auto again = ParseTexMessage(lt::span<char const>(msg).subspan(6));
    if (!again || *again != *urls) std::abort();
    (void)TrackerListHash(*urls);
    return 0;
}
