#pragma once
// A set of byte ranges [begin, end) kept merged, for what was written, read or
// is waiting to reach the disk in one file.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>

class CIntervalSet {
public:
    void Add(std::uint64_t nBegin, std::uint64_t nEnd) {
        if (nBegin >= nEnd) return;
        auto it = m_ranges.upper_bound(nBegin);
        if (it != m_ranges.begin()) {
            auto prev = std::prev(it);
            if (prev->second >= nBegin) {
                nBegin = prev->first;
                nEnd = std::max(nEnd, prev->second);
                it = m_ranges.erase(prev);
            }
        }
        while (it != m_ranges.end() && it->first <= nEnd) {
            nEnd = std::max(nEnd, it->second);
            it = m_ranges.erase(it);
        }
        m_ranges.emplace(nBegin, nEnd);
    }

    // Bytes of [nBegin, nEnd) that the set holds.
    std::uint64_t Overlap(std::uint64_t nBegin, std::uint64_t nEnd) const {
        std::uint64_t n = 0;
        auto it = m_ranges.upper_bound(nBegin);
        if (it != m_ranges.begin()) --it;
        for (; it != m_ranges.end() && it->first < nEnd; ++it) {
            const std::uint64_t b = std::max(nBegin, it->first), e = std::min(nEnd, it->second);
            if (b < e) n += e - b;
        }
        return n;
    }

    // Everything from nFrom on is dropped (a file cut short).
    void CutFrom(std::uint64_t nFrom) {
        auto it = m_ranges.lower_bound(nFrom);
        if (it != m_ranges.begin()) {
            auto prev = std::prev(it);
            if (prev->second > nFrom) prev->second = nFrom;
        }
        m_ranges.erase(it, m_ranges.end());
    }

    std::uint64_t Bytes() const {
        std::uint64_t n = 0;
        for (const auto& [b, e] : m_ranges) n += e - b;
        return n;
    }
    bool Empty() const { return m_ranges.empty(); }
    void Clear() { m_ranges.clear(); }
    const std::map<std::uint64_t, std::uint64_t>& Ranges() const { return m_ranges; }

private:
    std::map<std::uint64_t, std::uint64_t> m_ranges;  // begin -> end
};
