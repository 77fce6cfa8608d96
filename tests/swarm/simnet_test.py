#!/usr/bin/env python3
"""A small crowd over slow, lossy links on the simulated internet (bench/simnet):
the program and three aria2 players, two of the four behind NAT (the
program's router with UPnP and NAT-PMP, which must map its port, the other
without), 100 ms between players and 1 % loss each
way on every access link, downloading a 5 MiB deployment from the publisher's
tracker and capped web seed and a capped seeder. Every player must end with
files identical to the payload within a bound far above the time it needs: a
hang or a stall is the failure, not the pace.

Environment: ZQ3_SOURCE_DIR, ZQ3_E2E_APP, ZQ3_DEPLOY, ZQ3_TEST_WORK (a folder
of its own). Needs root (namespaces, taps); exits 77 (skipped) without it or
without the simulated internet's programs.
"""
import json
import os
import shutil
import subprocess
import sys

SKIP = 77
src = os.environ["ZQ3_SOURCE_DIR"]
work = os.environ["ZQ3_TEST_WORK"]
simnet = os.path.join(src, "bench", "simnet")
sys.path.insert(0, simnet)
import plan  # noqa: E402

if os.geteuid() != 0:
    print("skipped: the simulated internet needs root")
    sys.exit(SKIP)
for tool in ("vde_switch", "wirefilter", "nft", "ping", "opentracker", "nginx", "aria2c"):
    if not shutil.which(tool):
        print(f"skipped: {tool} is missing (scripts/install-deps.sh installs it)")
        sys.exit(SKIP)

shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
deploy = os.path.join(work, "deployment")
subprocess.run(["bash", "-c", '. "$1/bench/lib/deployment.sh" && DEPLOYMENT_HOST=198.18.0.1 '
                'make_deployment "$2" "$3" 1 1 1 1 1', "make", src, deploy,
                os.environ["ZQ3_DEPLOY"]], check=True)
files = ["ZQ3_Full_Setup-1.bin", "ZQ3_Full_Setup-2.bin", "ZQ3_Full_Setup-3.bin",
         "ZQ3_Full_Setup-4.bin", "ZQ3_Full_Setup.exe"]
payload = os.path.join(deploy, "payload")
torrents = os.path.join(deploy, "torrents")
total = sum(os.path.getsize(os.path.join(payload, f)) for f in files)

# 25 ms one way on each player's link: 100 ms between two players. Slow homes:
# 1 MB/s down, 250 kB/s up; the web seed and the seeder 500 kB/s each.
players = [{"i": i, "delay_ms": 25, "jitter_ms": 2, "loss_pct": 1, "down": 1_000_000,
            "up": 250_000, "nat": i <= 2, "upnp": i == 1} for i in range(1, 5)]
cfg = {
    "plan": {"seed": 0, "n": 4, "nat_share": 0.5, "loss_pct": 1,
             "server_delay_ms": plan.SERVER_DELAY_MS, "players": players},
    "kinds": ["program", "aria2", "aria2", "aria2"],
    "payload": payload, "torrents": torrents, "files": files, "total": total,
    "APP": os.environ["ZQ3_E2E_APP"], "TORRENTS": torrents, "work": os.path.join(work, "run"),
    "webseed_rate": 500_000, "seeder_rate": 500_000,
    # Generous for a loaded two-core machine: the crowd needs about 15 s.
    "timeout": 150, "stall": 60,
}
cfg_path = os.path.join(work, "config.json")
out_path = os.path.join(work, "result.json")
with open(cfg_path, "w") as f:
    json.dump(cfg, f)
rc = subprocess.run(["timeout", "-k", "10", "240", "unshare", "--net", "--mount", "--pid", "--fork",
                     "--kill-child", "--mount-proc", sys.executable,
                     os.path.join(simnet, "crowd.py"), cfg_path, out_path]).returncode
if rc != 0 or not os.path.exists(out_path):
    print(f"FAIL: the crowd did not run to its end (exit status {rc})")
    sys.exit(1)
with open(out_path) as f:
    result = json.load(f)
bad = 0
for p in result["players"]:
    where = "behind NAT" + (" with UPnP" if p["link"]["upnp"] else "") if p["link"]["nat"] else "public"
    secs = "-" if p["seconds"] is None else f"{p['seconds']:.1f} s"
    print(f"player {p['i']} {p['kind']} ({where}): {p['status']} {secs}, {p['files_ok']}/5 files "
          f"identical, round trip {p['rtt_idle']} ms {p['note']}")
    if p["status"] != "ok" or p["files_ok"] != len(files):
        bad += 1
if bad:
    print(f"FAIL: {bad} player(s) without identical files")
    sys.exit(1)
# The program sits behind the router with miniupnpd: its session's UPnP or
# NAT-PMP mapped its listen port there.
if result["upnp_mapped"] != 1:
    print(f"FAIL: the UPnP router mapped no port ({result['upnp_mapped']} of {result['upnp_routers']})")
    sys.exit(1)
shutil.rmtree(work, ignore_errors=True)
print("all four players have identical files")
