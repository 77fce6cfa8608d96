#!/usr/bin/env python3
"""The runs of bench/simnet/run.sh: for each crowd size, NAT share and loss, one
crowd per client on a fresh simulated internet, then one table.

  matrix.py --src DIR --app FILE --payload DIR --torrents DIR --work DIR --out DIR
            --players 20,50 --nat 0,0.5 --loss 0,1 --seed S --clients K,...
            --timeout S --stall S --webseed-rate B --seeder-rate B --repeat R
  matrix.py --table DIR      the tables again from a run's results
"""
import argparse
import glob
import json
import math
import os
import statistics
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import plan as planner  # noqa: E402

BUSY_LIMIT = 0.85  # above this share of the machine's CPU, a crowd was short of it


def pct(values, q):
    return values[max(0, math.ceil(q * len(values)) - 1)] if values else None


def one_crowd(a, n, nat, loss, kind, rep, files, total):
    name = f"{kind}-n{n}-nat{nat:g}-loss{loss:g}-r{rep}"
    cfg = {
        "plan": planner.make(a.seed, n, nat, loss), "kinds": kind, "payload": a.payload,
        "torrents": a.torrents, "files": files, "total": total, "app": a.app,
        "APP": a.app, "TORRENTS": a.torrents, "work": os.path.join(a.work, name),
        "webseed_rate": a.webseed_rate, "seeder_rate": a.seeder_rate,
        "timeout": a.timeout, "stall": a.stall,
    }
    cfg_path = os.path.join(a.out, name + ".config.json")
    out_path = os.path.join(a.out, name + ".json")
    with open(cfg_path, "w") as f:
        json.dump(cfg, f)
    print(f"simnet: {name} ...", file=sys.stderr, flush=True)
    # Its own network, mount and pid namespaces: whatever the crowd starts ends
    # with it, also when the outer time limit strikes.
    cmd = ["timeout", "-k", "10", str(a.timeout + 180), "unshare", "--net", "--mount", "--pid",
           "--fork", "--kill-child", "--mount-proc", "python3", os.path.join(here, "crowd.py"),
           cfg_path, out_path]
    with open(os.path.join(a.out, name + ".log"), "wb") as log:
        rc = subprocess.run(cmd, stdout=log, stderr=subprocess.STDOUT).returncode
    if rc != 0 or not os.path.exists(out_path):
        print(f"simnet: {name} failed (exit status {rc}); see {a.out}/{name}.log", file=sys.stderr)
        return None
    with open(out_path) as f:
        return json.load(f)


def stats(c):
    """The figures of one crowd."""
    ps = c["players"]
    total = c["total"]
    n = c["n"]
    ups = sum(p["link"]["up"] for p in ps)
    bound = n * total / (c["webseed_rate"] + c["seeder_rate"] + ups)
    ok = [p for p in ps if p["status"] == "ok"]
    times = sorted(p["seconds"] for p in ok)
    nat = sorted(p["seconds"] for p in ok if p["link"]["nat"])
    pub = sorted(p["seconds"] for p in ok if not p["link"]["nat"])
    own = sorted(p["seconds"] / (total / p["link"]["down"]) for p in ok)
    cpu = sorted(p["cpu"] for p in ps if p["cpu"] is not None)
    took = sorted(p["down_bytes"] / total for p in ok)
    added = sorted(p["rtt_loaded"] - p["rtt_idle"] for p in ps
                   if p["rtt_loaded"] is not None and p["rtt_idle"] is not None)
    over, off = [], []
    for p in ps:
        l = p["link"]
        if p["peak"][0] > l["down"] * 1.05 + 20000:
            over.append(f"player {p['i']} down {p['peak'][0] / 1e6:.2f}/{l['down'] / 1e6:.2f} MB/s")
        if p["peak"][1] > l["up"] * 1.05 + 20000:
            over.append(f"player {p['i']} up {p['peak'][1] / 1e6:.2f}/{l['up'] / 1e6:.2f} MB/s")
        want = 2 * (l["delay_ms"] + c["plan"]["server_delay_ms"])
        got = p["rtt_idle"]
        # wirefilter keeps each delay to about a millisecond.
        if got is None or abs(got - want) > 2 * l["jitter_ms"] + 0.03 * want + 2:
            off.append(f"player {p['i']} {got} ms for {want:.1f}")
    secs = c["crowd_seconds"]
    for what, key, rate in (("web seed", "webseed_bytes", c["webseed_rate"]),
                            ("seeder", "seeder_bytes", c["seeder_rate"])):
        if c[key] / secs > rate * 1.05:
            over.append(f"{what} {c[key] / secs / 1e6:.2f} MB/s")
    return {
        "ok": len(ok), "n": n, "bound": bound,
        "min": times[0] if times else None, "median": pct(times, 0.5),
        "p95": pct(times, 0.95), "max": times[-1] if times else None,
        "own": pct(own, 0.5), "web": c["webseed_bytes"] / total, "seeder": c["seeder_bytes"] / total,
        "nat": pct(nat, 0.5), "pub": pct(pub, 0.5), "cpu": pct(cpu, 0.5),
        "took": pct(took, 0.5), "added": pct(added, 0.5),
        "rtt_idle": pct(sorted(p["rtt_idle"] for p in ps if p["rtt_idle"]), 0.5),
        "files_ok": sum(p["files_ok"] for p in ps), "files_all": 5 * len(ps),
        "over": over, "off": off, "busy": c["machine_busy"], "line_cpu": c["line_cpu"],
        "secs": secs, "load": max(c["load"]), "cores": c["cores"],
        "failed": [f"{p['kind']} {p['i']} {p['status']} ({p['note']})" for p in ps
                   if p["status"] != "ok"],
    }


def table(crowds):
    """Prints one table per (n, nat, loss); returns non-zero if anything failed."""
    rc = 0
    groups = {}
    for c in crowds:
        k = (c["n"], c["plan"]["nat_share"], c["plan"]["loss_pct"])
        groups.setdefault(k, []).append(c)
    f = lambda v, d=1: "-" if v is None else f"{v:.{d}f}"
    for (n, nat, loss), cs in sorted(groups.items()):
        s0 = stats(cs[0])
        print()
        print(f"crowd of {n}, NAT {nat:g}, loss {loss:g} %: {cs[0]['total'] / 1e6:.1f} MB in 5 files;"
              f" web seed {cs[0]['webseed_rate'] / 1e6:.1f} MB/s in all, seeder "
              f"{cs[0]['seeder_rate'] / 1e6:.1f} MB/s; capacity bound {s0['bound']:.1f} s")
        print(f"{'':13}{'ok':>6}{'min':>7}{'median':>7}{'p95':>7}{'max':>7}{'/bound':>7}"
              f"{'/own':>6}{'web':>6}{'seed':>6}{'took':>6}{'NATed':>7}{'public':>7}{'CPU':>6}"
              f"{'RTT':>6}{'+load':>6}{'lines':>6}{'busy':>6}")
        print(f"{'':13}{'':>6}{'s':>7}{'s':>7}{'s':>7}{'s':>7}{'':>7}{'':>6}{'cp':>6}{'cp':>6}"
              f"{'x':>6}{'s':>7}{'s':>7}{'s':>6}{'ms':>6}{'ms':>6}{'s':>6}{'%':>6}")
        for c in sorted(cs, key=lambda c: (c["kinds"][0], c.get("rep", 0))):
            s = stats(c)
            kind = "+".join(c["kinds"])
            print(f"{kind:13}{s['ok']:>3}/{s['n']:<2}{f(s['min']):>7}{f(s['median']):>7}"
                  f"{f(s['p95']):>7}{f(s['max']):>7}"
                  f"{f(s['median'] / s['bound'] if s['median'] else None, 2):>7}"
                  f"{f(s['own'], 2):>6}{f(s['web'], 2):>6}{f(s['seeder'], 2):>6}"
                  f"{f(s['took'], 2):>6}{f(s['nat']):>7}{f(s['pub']):>7}{f(s['cpu']):>6}"
                  f"{f(s['rtt_idle'], 0):>6}{f(s['added'], 1):>6}{f(s['line_cpu'], 0):>6}"
                  f"{f(100 * s['busy'], 0):>6}")
            notes = []
            if s["busy"] > BUSY_LIMIT:
                notes.append(f"SHORT OF CPU (machine {100 * s['busy']:.0f} % busy, load "
                             f"{s['load']:.1f} on {s['cores']} cores): not a result")
            if s["over"]:
                notes.append("caps NOT held: " + "; ".join(s["over"]))
            if s["off"]:
                notes.append("delays NOT held: " + "; ".join(s["off"][:5]))
            if s["failed"]:
                notes.append("failed: " + "; ".join(s["failed"][:5]))
            if s["files_ok"] != s["files_all"]:
                notes.append(f"files identical {s['files_ok']}/{s['files_all']}")
            if c.get("upnp_routers"):
                notes.append(f"UPnP/NAT-PMP: {c['upnp_mapped']} of {c['upnp_routers']} routers "
                             "mapped a port for their player")
            for note in notes:
                print(f"  {kind}: {note}")
            if s["over"] or s["failed"] or s["files_ok"] != s["files_all"]:
                rc = 1
        print("  caps and delays: each player's busiest 5 s within its caps, idle round trip "
              "to the publisher within its plan, unless noted above; load max "
              + ", ".join(f"{stats(c)['load']:.1f}" for c in cs))
    print()
    print("columns: times from start to the five files; /bound median over the capacity bound "
          "(N x payload / all upload caps); /own median of each player's time over payload / its "
          "download cap; web, seed: bytes as copies of the payload; took: median bytes a player's "
          "link carried in / payload; NATed, public: medians; CPU: median per player; RTT: median "
          "idle round trip to the publisher, +load: median added under load; lines: CPU s of the "
          "delay lines; busy: the machine's CPU share during the crowd")
    return rc


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--table")
    for o in ("src", "app", "payload", "torrents", "work", "out", "players", "nat", "loss",
              "clients"):
        ap.add_argument(f"--{o}")
    for o in ("seed", "timeout", "stall", "webseed-rate", "seeder-rate", "repeat"):
        ap.add_argument(f"--{o}", type=int, default=1)
    a = ap.parse_args()
    if a.table:
        crowds = []
        for p in sorted(glob.glob(os.path.join(a.table, "*.json"))):
            if not p.endswith(".config.json"):
                with open(p) as f:
                    crowds.append(json.load(f))
        return table(crowds)
    os.makedirs(a.out, exist_ok=True)
    files = ["ZQ3_Full_Setup-1.bin", "ZQ3_Full_Setup-2.bin", "ZQ3_Full_Setup-3.bin",
             "ZQ3_Full_Setup-4.bin", "ZQ3_Full_Setup.exe"]
    total = sum(os.path.getsize(os.path.join(a.payload, f)) for f in files)
    crowds = []
    for n in (int(x) for x in a.players.split(",")):
        for nat in (float(x) for x in a.nat.split(",")):
            for loss in (float(x) for x in a.loss.split(",")):
                for rep in range(a.repeat):
                    for kind in a.clients.split(","):
                        c = one_crowd(a, n, nat, loss, kind, rep, files, total)
                        if c:
                            c["rep"] = rep
                            crowds.append(c)
                            table([c])
    print("\n=== all crowds ===")
    return table(crowds) if crowds else 1


if __name__ == "__main__":
    sys.exit(main())
