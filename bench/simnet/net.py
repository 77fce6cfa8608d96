"""The simulated internet's wiring, inside its parent network namespace.

Every host is a network namespace of its own (ip netns, names private to this
run's mount namespace) whose one access link reaches the main bridge br0 of the
parent namespace through a delay line: a vde_switch with a tap inside the host,
a wirefilter (delay, jitter, loss), a vde_switch with a tap on br0. The link's
upload cap is a tbf on the host's side of the tap, its download cap a tbf on the
bridge's side, each with a queue of QUEUE_MS at its rate (the modem's buffer).
A home behind NAT is a router namespace that holds the access link and a player
namespace behind it on a veth; the router masquerades and forwards no incoming
connection unless its miniupnpd mapped it (which needs the STUN server of
stun.py to trust the reserved WAN address).

Addresses: the public side of every link in 198.18.0.0/15, homes in 100.64.0.0/10.
The parent namespace has no link to the machine's network: nothing sent here
can leave it.
"""
import ipaddress
import json
import os
import subprocess
import time

PUBLIC = ipaddress.ip_network("198.18.0.0/15")
HOMES = ipaddress.ip_network("100.64.0.0/10")
QUEUE_MS = 100
STUN_PORT = 3478
BRIDGE = "br0"


def in_ns(ns):
    """The prefix that runs a command in namespace NS: nsenter only joins the
    network namespace, where ip netns exec also makes a mount namespace and
    mounts sysfs, which stalls for seconds while many namespaces come and go."""
    return ["nsenter", f"--net=/run/netns/{ns}", "--"]


def sh(*cmd, ns=None, check=True, capture=False):
    full = (in_ns(ns) if ns else []) + [str(c) for c in cmd]
    r = subprocess.run(full, check=False, capture_output=True, text=True)
    if check and r.returncode != 0:
        raise RuntimeError(f"{' '.join(full)}: {r.stderr.strip() or r.returncode}")
    return r.stdout if capture else r.returncode


def public_addr(n):
    """The n-th public address (1 = 198.18.0.1)."""
    a = PUBLIC.network_address + n
    assert a in PUBLIC and n > 0
    return str(a)


def home_net(i):
    """Home i's /24: router .1, player .2."""
    base = HOMES.network_address + 256 * i
    assert base in HOMES
    return str(base + 1), str(base + 2)


def must_be_ours(addr):
    a = ipaddress.ip_address(addr)
    if a not in PUBLIC and a not in HOMES:
        raise ValueError(f"{addr} is outside 198.18.0.0/15 and 100.64.0.0/10")


def cap_args(rate):
    """tbf with a queue of QUEUE_MS at RATE bytes per second."""
    limit = max(16000, rate * QUEUE_MS // 1000)
    return ["tbf", "rate", f"{rate * 8}bit", "burst", "16kb", "limit", str(limit)]


class Net:
    """The parent namespace's bridge, hosts and delay lines; stop() ends them."""

    def __init__(self, work):
        self.work = work
        self.vde = os.path.join(work, "vde")
        os.makedirs(self.vde, exist_ok=True)
        self.lines = []    # the delay lines' processes (vde_switch, wirefilter)
        self.daemons = []  # other processes of the network (miniupnpd)
        self.links = {}    # host name -> {"tap": bridge-side tap, "ns": namespace, ...}
        self.stun_host = None
        self._checked_parent()
        sh("ip", "link", "set", "lo", "up")
        sh("ip", "link", "add", BRIDGE, "type", "bridge")
        # No address on the bridge: the parent namespace only carries frames.
        sh("ip", "link", "set", BRIDGE, "up")

    @staticmethod
    def _checked_parent():
        out = json.loads(sh("ip", "-j", "link", "show", capture=True))
        others = [l["ifname"] for l in out if l["ifname"] != "lo"]
        if others:
            raise RuntimeError(f"the parent namespace is not empty ({', '.join(others)})")

    def _spawn(self, cmd, ns=None, into=None, log=None):
        full = (in_ns(ns) if ns else []) + cmd
        out = open(log, "ab") if log else subprocess.DEVNULL
        # The vde programs read commands from a terminal on stdin and end on its
        # end: an open pipe keeps them running.
        p = subprocess.Popen(full, stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT)
        (self.lines if into is None else into).append(p)
        return p

    def namespace(self, name):
        sh("ip", "netns", "add", name)
        sh("ip", "link", "set", "lo", "up", ns=name)

    def link(self, host, ns, ifname, addr, delay_ms, jitter_ms, loss_pct, down, up):
        """HOST's access link: ifname in NS with ADDR/15 on br0, through the delay
        line. DOWN and UP are caps in bytes per second (0: none)."""
        must_be_ours(addr)
        a = os.path.join(self.vde, f"{host}.a")
        b = os.path.join(self.vde, f"{host}.b")
        tap = f"l-{host}"[:15]
        self._spawn(["vde_switch", "-s", a, "-t", ifname], ns=ns)
        self._spawn(["vde_switch", "-s", b, "-t", tap])
        deadline = time.time() + 10
        while not (os.path.exists(os.path.join(a, "ctl")) and os.path.exists(os.path.join(b, "ctl"))
                   and sh("ip", "link", "show", tap, check=False) == 0):
            if time.time() > deadline:
                raise RuntimeError(f"the delay line of {host} did not come up")
            time.sleep(0.02)
        delay = f"{delay_ms:g}+{jitter_ms:g}U" if jitter_ms > 0 else f"{delay_ms:g}"
        wf = ["wirefilter", "-v", f"{a}:{b}", "-d", delay]
        if loss_pct > 0:
            wf += ["-l", f"{loss_pct:g}"]
        self._spawn(wf)
        sh("ip", "link", "set", tap, "master", BRIDGE, "up")
        sh("ip", "addr", "add", f"{addr}/{PUBLIC.prefixlen}", "dev", ifname, ns=ns)
        sh("ip", "link", "set", ifname, "up", ns=ns)
        if up:
            sh("tc", "qdisc", "add", "dev", ifname, "root", *cap_args(up), ns=ns)
        if down:
            sh("tc", "qdisc", "add", "dev", tap, "root", *cap_args(down))
        self.links[host] = {"tap": tap, "ns": ns, "ifname": ifname, "addr": addr,
                            "delay_ms": delay_ms, "down": down, "up": up}

    def host(self, name, addr, delay_ms, jitter_ms, loss_pct, down, up):
        """A public host: namespace NAME, its link on eth0."""
        self.namespace(name)
        self.link(name, name, "eth0", addr, delay_ms, jitter_ms, loss_pct, down, up)

    def home(self, router, player, wan_addr, index, upnp, delay_ms, jitter_ms, loss_pct,
             down, up):
        """A home: router namespace ROUTER on the access link (WAN_ADDR), player
        namespace PLAYER behind it; masquerade, no incoming connection but those
        miniupnpd maps (when UPNP). Returns the player's address."""
        gw, addr = home_net(index)
        self.namespace(router)
        self.namespace(player)
        self.link(router, router, "wan", wan_addr, delay_ms, jitter_ms, loss_pct, down, up)
        sh("ip", "link", "add", "lan", "type", "veth", "peer", "name", "eth0", "netns", player,
           ns=router)
        sh("ip", "addr", "add", f"{gw}/24", "dev", "lan", ns=router)
        sh("ip", "link", "set", "lan", "up", ns=router)
        sh("ip", "addr", "add", f"{addr}/24", "dev", "eth0", ns=player)
        sh("ip", "link", "set", "eth0", "up", ns=player)
        sh("ip", "route", "add", "default", "via", gw, ns=player)
        sh("sysctl", "-qw", "net.ipv4.ip_forward=1", ns=router)
        rules = f"""
table inet home {{
  chain postrouting {{ type nat hook postrouting priority 100; oifname "wan" masquerade; }}
  chain forward {{
    type filter hook forward priority 0; policy accept;
    ct state established,related accept
    ct status dnat accept
    iifname "wan" drop
  }}
}}
"""
        if upnp:
            # The tables and chains miniupnpd fills (its defaults for nftables).
            rules += """
table inet filter {
  chain forward { type filter hook forward priority -1; policy accept; jump miniupnpd; }
  chain miniupnpd { }
  chain prerouting { type nat hook prerouting priority -100; policy accept; jump prerouting_miniupnpd; }
  chain postrouting { type nat hook postrouting priority 99; policy accept; jump postrouting_miniupnpd; }
  chain prerouting_miniupnpd { }
  chain postrouting_miniupnpd { }
}
"""
        subprocess.run([*in_ns(router), "nft", "-f", "-"], input=rules, text=True,
                       check=True)
        if upnp:
            self._upnp(router, gw)
        self.links[router]["home"] = addr
        self.links[router]["upnp"] = upnp
        return addr

    def stun(self, ns, addr1, addr2):
        """The STUN server miniupnpd asks (see stun.py), on ADDR1 and ADDR2 of NS."""
        must_be_ours(addr2)
        sh("ip", "addr", "add", f"{addr2}/{PUBLIC.prefixlen}", "dev", "eth0", ns=ns)
        self.stun_host = addr1
        self._spawn(["python3", os.path.join(os.path.dirname(os.path.abspath(__file__)), "stun.py"),
                     addr1, addr2, str(STUN_PORT)], ns=ns, into=self.daemons)

    def _upnp(self, router, gw):
        d = os.path.join(self.work, router)
        os.makedirs(d, exist_ok=True)
        conf = os.path.join(d, "miniupnpd.conf")
        with open(conf, "w") as f:
            f.write(f"""ext_ifname=wan
listening_ip=lan
http_port=0
ext_perform_stun=yes
ext_stun_host={self.stun_host}
ext_stun_port={STUN_PORT}
enable_natpmp=yes
enable_upnp=yes
secure_mode=yes
system_uptime=yes
notify_interval=30
clean_ruleset_interval=600
uuid=3d3cec3a-8cf0-11e0-98ee-{abs(hash(router)) % (1 << 48):012x}
allow 1-65535 {HOMES} 1-65535
deny 0-65535 0.0.0.0/0 0-65535
""")
        self._spawn(["miniupnpd", "-d", "-f", conf, "-P", os.path.join(d, "miniupnpd.pid")],
                    ns=router, into=self.daemons, log=os.path.join(d, "miniupnpd.log"))

    def mappings(self):
        """Port mappings miniupnpd holds now: {router: count}."""
        result = {}
        for host, l in self.links.items():
            if l.get("upnp"):
                out = sh("nft", "list", "chain", "inet", "filter", "prerouting_miniupnpd", ns=l["ns"],
                         check=False, capture=True) or ""
                result[host] = out.count("dnat")
        return result

    def counters(self):
        """Bytes each host's link carried so far: {host: (to it, from it)}."""
        out = json.loads(sh("ip", "-j", "-s", "link", "show", "master", BRIDGE, capture=True))
        by_tap = {l["ifname"]: l["stats64"] for l in out}
        result = {}
        for host, l in self.links.items():
            s = by_tap.get(l["tap"])
            if s:
                result[host] = (s["tx"]["bytes"], s["rx"]["bytes"])
        return result

    def line_cpu(self):
        """CPU seconds the delay lines have used so far."""
        tck = os.sysconf("SC_CLK_TCK")
        total = 0.0
        for p in self.lines:
            for pid in [p.pid] + children(p.pid):
                try:
                    with open(f"/proc/{pid}/stat") as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                    total += (int(fields[11]) + int(fields[12])) / tck
                except (OSError, IndexError):
                    pass
        return total

    def stop(self):
        for p in self.daemons + self.lines:
            if p.poll() is None:
                p.terminate()
        deadline = time.time() + 5
        for p in self.daemons + self.lines:
            try:
                p.wait(max(0.1, deadline - time.time()))
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def children(pid):
    """The pids whose parent is PID (nsenter execs, so usually none)."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(x) for x in f.read().split()]
    except OSError:
        return []
