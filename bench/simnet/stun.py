#!/usr/bin/env python3
"""A STUN binding server on the publisher host, for the routers' miniupnpd.

miniupnpd maps no port while the address of its WAN interface lies in a
reserved range, as 198.18.0.0/15 does, unless a STUN server shows it that
nothing filters between it and the internet (binding requests answered from
the other address and port too, RFC 5780 4.4). This answers binding requests
on ADDR1 and ADDR2, each on PORT and PORT+1, from the address and port that
CHANGE-REQUEST asks for.

  stun.py ADDR1 ADDR2 PORT
"""
import select
import socket
import struct
import sys

COOKIE = 0x2112A442


def attr(kind, value):
    pad = (4 - len(value) % 4) % 4
    return struct.pack("!HH", kind, len(value)) + value + b"\0" * pad


def address(kind, ip, port, xor=False):
    raw = socket.inet_aton(ip)
    if xor:
        port ^= COOKIE >> 16
        raw = bytes(a ^ b for a, b in zip(raw, struct.pack("!I", COOKIE)))
    return attr(kind, struct.pack("!BBH", 0, 1, port) + raw)


def main():
    a1, a2, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    socks = {}
    for ip in (a1, a2):
        for p in (port, port + 1):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind((ip, p))
            socks[(ip, p)] = s
    other = {a1: a2, a2: a1}
    while True:
        ready, _, _ = select.select(list(socks.values()), [], [])
        for s in ready:
            data, peer = s.recvfrom(2048)
            if len(data) < 20:
                continue
            kind, length, cookie = struct.unpack("!HHI", data[:8])
            tid = data[8:20]
            if kind != 0x0001 or 20 + length > len(data):
                continue
            change = 0
            pos = 20
            while pos + 4 <= 20 + length:
                t, n = struct.unpack("!HH", data[pos:pos + 4])
                if t == 0x0003 and n == 4:
                    change = struct.unpack("!I", data[pos + 4:pos + 8])[0]
                pos += 4 + n + (4 - n % 4) % 4
            ip, p = s.getsockname()
            base = port if p == port else port + 1
            out_ip = other[ip] if change & 0x4 else ip
            out_p = (port + 1 if base == port else port) if change & 0x2 else base
            body = (address(0x0001, peer[0], peer[1]) + address(0x0020, peer[0], peer[1], True)
                    + address(0x802B, out_ip, out_p) + address(0x802C, other[ip], port + 1))
            head = struct.pack("!HHI", 0x0101, len(body), cookie)
            socks[(out_ip, out_p)].sendto(head + tid + body, peer)


if __name__ == "__main__":
    main()
