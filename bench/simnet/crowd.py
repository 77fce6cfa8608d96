#!/usr/bin/env python3
"""One crowd on a fresh simulated internet, run as the first process of its own
network, mount and pid namespaces (run.sh starts it with unshare), so that all
it starts ends with it.

  crowd.py CONFIG.json OUT.json

CONFIG: plan (plan.make), kinds (one client kind per player, or one for all),
payload, torrents, files, total (bytes), app, work, webseed_rate, seeder_rate,
timeout, stall (seconds). The publisher (tracker, web seed capped in all at
webseed_rate) sits on 198.18.0.1 and the seeder (aria2, capped at seeder_rate)
on 198.18.0.2, both behind a data centre's link; player i's link is the plan's.
Measured: each player's time to the five files, its link's bytes both ways and
its busiest 5 s window, the round trip to the publisher idle and under load,
the web seed's and the seeder's bytes, each client's CPU, the delay lines' CPU
and the machine's load; every copy is compared byte for byte and deleted.
"""
import json
import os
import selectors
import shutil
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import clients  # noqa: E402
import net  # noqa: E402
import plan as planner  # noqa: E402

PUB, SEED = net.public_addr(1), net.public_addr(2)
POLL = 0.25
PING_EVERY = 10  # seconds between the round-trip probes under load


def player_addr(i):
    return net.public_addr(4096 + i)


def router_addr(i):
    return net.public_addr(8192 + i)


def machine_cpu():
    """(busy, total) jiffies of the whole machine."""
    with open("/proc/stat") as f:
        v = [int(x) for x in f.readline().split()[1:]]
    idle = v[3] + v[4]
    return sum(v) - idle, sum(v)


def ping(ns, addr, count=3):
    r = subprocess.run([*net.in_ns(ns), "ping", "-n", "-q", "-c", str(count), "-i", "0.2",
                        "-W", "3", addr], capture_output=True, text=True)
    for line in r.stdout.splitlines():
        if line.startswith("rtt"):
            return float(line.split("=")[1].split("/")[0])  # the minimum
    return None


class Pinger:
    """Round trips to the publisher under load: one probe per running player
    every PING_EVERY s, in the background, bounded in time."""

    def __init__(self):
        self.running = []
        self.samples = {}

    def probe(self, ns, i):
        p = subprocess.Popen([*net.in_ns(ns), "ping", "-n", "-c", "1", "-W", "3", PUB],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.running.append((i, p))

    def collect(self, wait=False):
        left = []
        for i, p in self.running:
            if p.poll() is None and not wait:
                left.append((i, p))
                continue
            out = p.communicate()[0]
            for part in out.split():
                if part.startswith("time="):
                    self.samples.setdefault(i, []).append(float(part[5:]))
        self.running = left


def build(cfg, work):
    plan = cfg["plan"]
    n = net.Net(work)
    sd = plan["server_delay_ms"]
    cap = planner.SERVER_CAP
    n.host("pub", PUB, sd, 0, 0, cap, cap)
    n.stun("pub", PUB, net.public_addr(3))
    n.host("seed", SEED, sd, 0, 0, cap, cap)
    # The web seed's class on the publisher's link: all of its answers share
    # webseed_rate; the pages and the tracker go by.
    rate = cfg["webseed_rate"]
    for cmd in (["tc", "qdisc", "del", "dev", "eth0", "root"],
                ["tc", "qdisc", "add", "dev", "eth0", "root", "handle", "1:", "htb", "default", "2"],
                ["tc", "class", "add", "dev", "eth0", "parent", "1:", "classid", "1:1", "htb",
                 "rate", f"{rate * 8}bit", "ceil", f"{rate * 8}bit", "burst", "64k"],
                ["tc", "class", "add", "dev", "eth0", "parent", "1:", "classid", "1:2", "htb",
                 "rate", f"{cap * 8}bit"],
                ["tc", "qdisc", "add", "dev", "eth0", "parent", "1:1", "bfifo", "limit",
                 str(rate * net.QUEUE_MS // 1000)],
                ["tc", "filter", "add", "dev", "eth0", "parent", "1:", "protocol", "ip", "prio", "1",
                 "u32", "match", "ip", "sport", "8080", "0xffff", "flowid", "1:1"]):
        net.sh(*cmd, ns="pub")
    hosts = {}
    for p in plan["players"]:
        i = p["i"]
        args = (p["delay_ms"], p["jitter_ms"], p["loss_pct"], p["down"], p["up"])
        if p["nat"]:
            n.home(f"r{i}", f"p{i}", router_addr(i), i, p["upnp"], *args)
            hosts[i] = (f"p{i}", f"r{i}")
        else:
            n.host(f"p{i}", player_addr(i), *args)
            hosts[i] = (f"p{i}", f"p{i}")
    return n, hosts


def start_servers(cfg, work):
    state = os.path.join(work, "publisher")
    subprocess.run([*net.in_ns("pub"), "bash", os.path.join(here, "publisher.sh"),
                    "start", state, cfg["payload"], cfg["torrents"], PUB], check=True,
                   stdout=subprocess.DEVNULL)
    seed_dir = os.path.join(work, "seeder")
    os.makedirs(seed_dir, exist_ok=True)
    torrents = sorted(os.path.join(cfg["torrents"], t) for t in os.listdir(cfg["torrents"])
                      if t.endswith(".torrent"))
    seeder = subprocess.Popen(
        [*net.in_ns("seed"), "aria2c", "--no-conf=true", "--listen-port=6881",
         "--enable-dht=false", "--enable-dht6=false", "--bt-enable-lpd=false", "--disable-ipv6=true",
         "--enable-peer-exchange=true", "--async-dns=false", f"--dir={cfg['payload']}",
         "--check-integrity=false", "--bt-seed-unverified=true", "--seed-ratio=0.0",
         "--file-allocation=none", "--auto-file-renaming=false", "--allow-overwrite=false",
         f"--max-concurrent-downloads={len(torrents) + 1}", "--bt-detach-seed-only=true",
         "--bt-max-peers=0", f"--max-overall-upload-limit={cfg['seeder_rate']}",
         "--summary-interval=0", f"--log={seed_dir}/aria2.log", "--log-level=notice"] + torrents,
        stdin=subprocess.DEVNULL, stdout=open(os.path.join(seed_dir, "out"), "wb"),
        stderr=subprocess.STDOUT)
    subprocess.run([*net.in_ns("pub"), "bash", os.path.join(here, "publisher.sh"),
                    "seeders", state, "1", cfg["torrents"], PUB], check=True)
    return seeder


def webseed_bytes():
    """Bytes the web seed's class on the publisher's link has sent."""
    out = net.sh("tc", "-s", "class", "show", "dev", "eth0", ns="pub", capture=True)
    mine = False
    for line in out.splitlines():
        if line.startswith("class "):
            mine = line.split()[2] == "1:1"
        elif mine and line.strip().startswith("Sent "):
            return int(line.split()[1])
    return 0


def same_file(a, b):
    try:
        with open(a, "rb") as fa, open(b, "rb") as fb:
            while True:
                x, y = fa.read(1 << 20), fb.read(1 << 20)
                if x != y:
                    return False
                if not x:
                    return True
    except OSError:
        return False


def run(cfg, out_path):
    work = cfg["work"]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    os.makedirs("/run/netns", exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "simnet", "/run/netns"], check=True)
    plan = cfg["plan"]
    kinds = cfg["kinds"]
    if isinstance(kinds, str):
        kinds = [kinds] * plan["n"]
    t_build = time.time()
    n, hosts = build(cfg, work)
    try:
        start_servers(cfg, work)
        build_s = time.time() - t_build
        idle = {}
        probes = [(i, subprocess.Popen(
            [*net.in_ns(hosts[i][0]), "ping", "-n", "-q", "-c", "8", "-i", "0.2", "-W", "3", PUB],
            stdout=subprocess.PIPE, text=True)) for i in hosts]
        for i, p in probes:
            for line in p.communicate()[0].splitlines():
                if line.startswith("rtt"):
                    idle[i] = float(line.split("=")[1].split("/")[0])
        result = crowd(cfg, n, hosts, kinds, idle)
        result["build_seconds"] = build_s
    finally:
        n.stop()
    with open(out_path, "w") as f:
        json.dump(result, f)


def crowd(cfg, n, hosts, kinds, idle):
    plan = cfg["plan"]
    sel = selectors.DefaultSelector()
    players = [clients.KINDS[k](k, p["i"], hosts[p["i"]][0], cfg["work"], cfg)
               for k, p in zip(kinds, plan["players"])]
    links = {p["i"]: p for p in plan["players"]}
    pinger = Pinger()
    before = n.counters()
    web0 = webseed_bytes()
    line0 = n.line_cpu()
    cpu0 = machine_cpu()
    load = [os.getloadavg()[0]]
    t0 = time.time()
    for p in players:
        p.start(sel)
        time.sleep(0.05)
    deadline = t0 + cfg["timeout"]
    last_sample = last_ping = last_counted = 0.0
    prev = before
    windows = {}  # host -> list of (seconds, down bytes, up bytes) per sample
    peak = {}
    mapped = {}  # UPnP router -> most port mappings seen at once
    while any(p.running() for p in players):
        for key, _ in sel.select(timeout=POLL):
            key.data.read_lines(sel)
        now = time.time()
        if now - last_sample < 1.0:
            continue
        last_sample = now
        for p in players:
            if p.running():
                p.tick(now, cfg["stall"])
        # The windows are timed by the counters' own reading: the looks at the
        # players before it take a varying part of a second.
        cur = n.counters()
        t_counted = time.time()
        dt = t_counted - last_counted if last_counted else 1.0
        last_counted = t_counted
        for host, (d, u) in cur.items():
            w = windows.setdefault(host, [])
            pd, pu = prev.get(host, (d, u))
            w.append((dt, d - pd, u - pu))
            if len(w) > 5:
                w.pop(0)
            secs = sum(x[0] for x in w)
            if len(w) == 5:
                pk = peak.setdefault(host, [0.0, 0.0])
                pk[0] = max(pk[0], sum(x[1] for x in w) / secs)
                pk[1] = max(pk[1], sum(x[2] for x in w) / secs)
        # Data on a player's link counts as progress too: a client that fetches a
        # piece again writes where it had written before.
        for p in players:
            host = hosts[p.i][1]
            if p.running() and cur.get(host, (0, 0))[0] - prev.get(host, (0, 0))[0] > 65536:
                p.last_change = now
        prev = cur
        for r, k in n.mappings().items():
            mapped[r] = max(mapped.get(r, 0), k)
        if now - last_ping >= PING_EVERY:
            last_ping = now
            pinger.collect()
            for p in players:
                if p.running() and p.started is not None:
                    pinger.probe(p.ns, p.i)
            load.append(os.getloadavg()[0])
        if now > deadline:
            for p in players:
                if p.running():
                    p.stop("timeout", now)
            break
    crowd_seconds = time.time() - t0
    pinger.collect(wait=True)
    cpu1 = machine_cpu()
    after = n.counters()
    web = webseed_bytes() - web0
    line_cpu = n.line_cpu() - line0
    files = cfg["files"]
    results = []
    for p in players:
        host = hosts[p.i][1]
        d = after.get(host, (0, 0))[0] - before.get(host, (0, 0))[0]
        u = after.get(host, (0, 0))[1] - before.get(host, (0, 0))[1]
        ok_files = 0
        if p.status == "ok":
            ok_files = sum(same_file(os.path.join(cfg["payload"], f), os.path.join(p.target, f))
                           for f in files)
            if ok_files != len(files):
                p.status, p.note = "mismatch", f"{len(files) - ok_files} file(s) differ"
        shutil.rmtree(p.target, ignore_errors=True)
        loaded = pinger.samples.get(p.i, [])
        results.append({
            "i": p.i, "kind": p.kind, "status": p.status, "note": p.note,
            "seconds": p.seconds(), "cpu": p.cpu, "files_ok": ok_files,
            "active": (p.end - p.launch) if p.end and p.launch else None,
            "down_bytes": d, "up_bytes": u, "peak": peak.get(host, [0, 0]),
            "rtt_idle": idle.get(p.i), "rtt_loaded": statistics.median(loaded) if loaded else None,
            "link": links[p.i],
        })
    seed_up = after["seed"][1] - before["seed"][1]
    busy = (cpu1[0] - cpu0[0]) / max(1, cpu1[1] - cpu0[1])
    return {"kinds": sorted(set(kinds)), "n": plan["n"], "plan": {k: v for k, v in plan.items()
                                                                   if k != "players"},
            "crowd_seconds": crowd_seconds, "webseed_bytes": web, "seeder_bytes": seed_up,
            "webseed_rate": cfg["webseed_rate"], "seeder_rate": cfg["seeder_rate"],
            "total": cfg["total"], "line_cpu": line_cpu, "machine_busy": busy,
            "cores": os.cpu_count(), "load": load, "players": results,
            "server_rtt": ping("seed", PUB, 3),
            "upnp_routers": len(mapped), "upnp_mapped": sum(1 for k in mapped.values() if k)}


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1]) as f:
        cfg = json.load(f)
    run(cfg, sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
