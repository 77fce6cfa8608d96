#pragma once
#include <cstddef>
#include <string_view>

// Tracker URLs as peers name them in tracker exchange, checked the way libtorrent
// will read them (scheme, user info, host, port, path).

inline constexpr std::size_t kMaxTrackerUrlLength = 512;

// True for an http, https or udp URL with a host, of sane length, printable ASCII
// only (no control characters, spaces or binary), and a valid port if it names one
// (udp must name one). Says nothing about where the host is.
bool IsExchangeableTrackerUrl(std::string_view url);

// True for an exchangeable URL that a peer on the Internet could legitimately
// name: its host is a public IP address or a name of two labels or more that is
// not local by definition (localhost and *.localhost, *.local, *.home.arpa,
// *.internal), and its path has no "." or ".." segment however it is spelt
// (percent-encoded, "\" as separator, ";" parameters). Any spelling of a
// loopback, private (10/8, 172.16/12, 192.168/16, 100.64/10 shared), "this
// network" (0/8), link-local, multicast or reserved IPv4 address is refused, also
// the forms resolvers take (0x7f.1, 2130706433, 0177.0.0.1), and so are IPv6
// loopback, unspecified, link-local, site-local, unique-local and multicast
// addresses and IPv6 addresses that carry a refused IPv4 address (mapped,
// compatible, NAT64, 6to4). A host whose last label is a number must be an IPv4
// address.
bool IsPublicTrackerUrl(std::string_view url);
