#!/usr/bin/env python3
"""One crowd of the crowd benchmark, inside its loopback-only namespace.

  crowd_run.py run KIND N MODE OUT.tsv   KIND: program or aria2; MODE: together
                                         (all start within a second or two) or
                                         halfway (the second half starts once the
                                         first half holds half of its bytes)
  crowd_run.py summary N MODE PROGRAM.tsv ARIA2.tsv

Player i runs on 127.0.1.i with the same upload cap whatever it is, downloads the
five files into its own folder and leaves when it has them: the program at its
install question (closed there), aria2 when it exits. Each run is bounded in time
(the crowd's total and time without progress per player). Afterwards every copy
is compared byte for byte with the payload and deleted. Bytes on the wire come
from the namespace's traffic classes (see crowd-in-namespace.sh): the web seed's,
the seeder's and each player's to other players, read before and after the crowd.

Environment: APP, PAYLOAD, TORRENTS, WORK, FILES (the five names, space-separated),
TOTAL_BYTES, PLAYER_RATE, WEBSEED_RATE, SEEDER_RATE, RUN_TIMEOUT, STALL_TIMEOUT.
"""
import json
import math
import os
import re
import selectors
import shutil
import signal
import subprocess
import sys
import time

ENV = os.environ
CLK_TCK = os.sysconf("SC_CLK_TCK")
POLL = 0.25


def player_addr(i):
    return f"127.0.1.{i}"


def tc_bytes():
    """Bytes sent per traffic class on lo, {minor: bytes}."""
    out = subprocess.run(["tc", "-s", "class", "show", "dev", "lo"], capture_output=True,
                         text=True, check=True).stdout
    result, minor = {}, None
    for line in out.splitlines():
        m = re.match(r"class htb 1:([0-9a-f]+) ", line)
        if m:
            minor = int(m.group(1), 16)
            continue
        m = re.match(r"\s*Sent (\d+) bytes", line)
        if m and minor is not None:
            result[minor] = int(m.group(1))
            minor = None
    return result


def pss_kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) / CLK_TCK, int(fields[12]) / CLK_TCK
    except (OSError, IndexError):
        return None


def allocated(folder):
    total = 0
    try:
        for e in os.scandir(folder):
            if e.is_file(follow_symlinks=False):
                total += e.stat(follow_symlinks=False).st_blocks * 512
    except OSError:
        pass
    return total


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


class Player:
    def __init__(self, kind, i, work):
        self.kind, self.i = kind, i
        self.dir = os.path.join(work, f"{kind}-{i}")
        self.target = os.path.join(self.dir, "download")
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.target)
        self.proc = None
        self.launch = self.started = self.end = None
        self.status = None  # ok, failed, timeout, stalled (set when it ends)
        self.note = ""
        self.peak_pss = 0
        self.cpu = None
        self.rc = None
        self.buf = b""
        self.closing_since = None
        self.last_bytes, self.last_change = 0, None

    def start(self, sel):
        rate = ENV["PLAYER_RATE"]
        addr = player_addr(self.i)
        if self.kind == "program":
            cmd = [ENV["APP"], "--folder", self.target, "--start", "--install", "no",
                   "--torrents", ENV["TORRENTS"], "--bind", addr, "--upload-limit", rate]
            # Each player keeps its own resume records, as on its own machine; the
            # scripted user looks at the window once a second beyond the texts it
            # is sent, so that its looking costs next to nothing.
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen", ZQ3_E2E_POLL_MS="1000",
                       XDG_DATA_HOME=os.path.join(self.dir, "data"))
            self.proc = subprocess.Popen(cmd, cwd=self.dir, env=env, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE,
                                         stderr=open(os.path.join(self.dir, "err"), "wb"),
                                         start_new_session=True)
            os.set_blocking(self.proc.stdout.fileno(), False)
            sel.register(self.proc.stdout, selectors.EVENT_READ, self)
        else:
            torrents = sorted(os.path.join(ENV["TORRENTS"], t)
                              for t in os.listdir(ENV["TORRENTS"]) if t.endswith(".torrent"))
            cmd = ["aria2c", "--no-conf=true", f"--interface={addr}", "--listen-port=6881",
                   "--enable-dht=false", "--enable-dht6=false", "--bt-enable-lpd=false",
                   "--disable-ipv6=true", "--async-dns=false", "--seed-time=0",
                   "--max-concurrent-downloads=1", "--file-allocation=none",
                   f"--max-overall-upload-limit={rate}", "--summary-interval=0",
                   "--console-log-level=warn", f"--dir={self.target}"] + torrents
            self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL,
                                         stdout=open(os.path.join(self.dir, "log"), "wb"),
                                         stderr=subprocess.STDOUT, start_new_session=True)
        self.launch = self.last_change = time.time()
        if self.kind == "aria2":
            self.started = self.launch

    def running(self):
        return self.proc is not None and self.status is None

    def read_lines(self, sel):
        try:
            data = self.proc.stdout.read()
        except OSError:
            data = None
        now = time.time()
        if data == b"":
            sel.unregister(self.proc.stdout)
            return
        if not data:
            return
        self.buf += data
        with open(os.path.join(self.dir, "out"), "ab") as log:
            log.write(data)
        *lines, self.buf = self.buf.split(b"\n")
        for raw in lines:
            line = raw.decode("utf-8", "replace")
            if line == "TIP\t启动成功" and self.started is None:
                self.started = now
            elif line.startswith("Q\t安装提示\t") and self.end is None:
                self.end = now
                self.cpu = cpu_seconds(self.proc.pid)
                self.close_window()
            elif line.startswith("Q\t") and not line.startswith("Q\t\t设置下载保存的路径"):
                if self.end is None:
                    self.end = now
                    self.note = "asked: " + line[2:]
                    self.close_window()

    def close_window(self):
        self.closing_since = time.time()
        try:
            self.proc.stdin.write(b"close\n")
            self.proc.stdin.flush()
        except OSError:
            pass

    def kill(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except OSError:
            pass

    def reap(self):
        """True once the process has exited (and is reaped)."""
        try:
            pid, status, usage = os.wait4(self.proc.pid, os.WNOHANG)
        except ChildProcessError:
            return True
        if pid == 0:
            return False
        self.rc = os.waitstatus_to_exitcode(status)
        if self.kind == "aria2":
            self.cpu = (usage.ru_utime, usage.ru_stime)
        self.proc.returncode = self.rc
        return True

    def tick(self, now, sample):
        """One look at a running player (its memory and progress too when SAMPLE);
        sets status when it is over."""
        if self.reap():
            if self.kind == "aria2":
                self.end = now
                self.status = "ok" if self.rc == 0 else "failed"
                if self.rc != 0:
                    self.note = f"exit status {self.rc}"
            elif self.end is not None and not self.note:
                self.status = "ok"
            else:
                self.end = self.end or now
                self.status = "failed"
                self.note = self.note or "ended before the install question"
            return
        if self.closing_since is not None:
            if now - self.closing_since > 10:
                self.kill()
            return
        if not sample:
            return
        if self.started is not None:
            self.peak_pss = max(self.peak_pss, pss_kb(self.proc.pid))
        b = allocated(self.target)
        if b != self.last_bytes:
            self.last_bytes, self.last_change = b, now
        if now - self.last_change > float(ENV["STALL_TIMEOUT"]):
            self.stop("stalled", now)

    def stop(self, status, now):
        self.kill()
        self.end = now
        self.status = status
        self.note = f"{allocated(self.target)} bytes on disk"
        while not self.reap():
            time.sleep(0.05)

    def seconds(self):
        if self.started is None or self.end is None:
            return None
        return self.end - self.started


def run(kind, n, mode, out):
    work = ENV["WORK"]
    files = ENV["FILES"].split()
    total = int(ENV["TOTAL_BYTES"])
    players = [Player(kind, i, work) for i in range(1, n + 1)]
    first = players if mode == "together" else players[: n // 2]
    later = [] if mode == "together" else players[n // 2:]
    sel = selectors.DefaultSelector()
    before = tc_bytes()
    t0 = time.time()
    for p in first:
        p.start(sel)
        time.sleep(0.05)  # within a few seconds of each other, not all in one instant
    deadline = t0 + float(ENV["RUN_TIMEOUT"])
    last_sample = 0.0
    while any(p.running() or p.proc is None for p in players):
        for key, _ in sel.select(timeout=POLL):
            key.data.read_lines(sel)
        now = time.time()
        sample = now - last_sample >= 1.0
        if sample:
            last_sample = now
        for p in players:
            if p.running():
                p.tick(now, sample)
        if sample and later and sum(allocated(p.target) for p in first) >= len(first) * total / 2:
            print(f"bench: {kind} crowd: first half halfway after {now - t0:.0f} s; "
                  f"starting the other {len(later)}", file=sys.stderr)
            for p in later:
                p.start(sel)
                time.sleep(0.05)
            later = []
        if now > deadline:
            for p in players:
                if p.running():
                    p.stop("timeout", now)
                elif p.proc is None:
                    p.status, p.note = "timeout", "never started"
            break
    crowd_seconds = time.time() - t0
    after = tc_bytes()
    sent = {k: after.get(k, 0) - before.get(k, 0) for k in after}

    results = []
    for p in players:
        ok_files = 0
        if p.status == "ok":
            ok_files = sum(same_file(os.path.join(ENV["PAYLOAD"], f), os.path.join(p.target, f))
                           for f in files)
            if ok_files != len(files):
                p.status, p.note = "mismatch", f"{len(files) - ok_files} file(s) differ"
        shutil.rmtree(p.target, ignore_errors=True)
        secs = p.seconds()
        results.append({
            "i": p.i, "status": p.status, "seconds": secs, "note": p.note,
            "peak_pss_kb": p.peak_pss, "cpu": p.cpu, "files_ok": ok_files,
            "active": (p.end - p.launch) if p.end and p.launch else None,
            "sent_to_players": sent.get(0x100 + p.i, 0),
        })
    with open(out, "w") as f:
        json.dump({"kind": kind, "n": n, "mode": mode, "crowd_seconds": crowd_seconds,
                   "webseed_bytes": sent.get(3, 0), "seeder_bytes": sent.get(4, 0),
                   "players": results}, f)
    bad = [r for r in results if r["status"] != "ok"]
    times = sorted(r["seconds"] for r in results if r["status"] == "ok")
    print(f"bench: {kind} crowd of {n} ({mode}): {len(results) - len(bad)} ok"
          + (f", median {times[len(times) // 2]:.1f} s" if times else "")
          + "".join(f"; player {r['i']} {r['status']} ({r['note']})" for r in bad),
          file=sys.stderr)


def pct(values, q):
    """Nearest-rank percentile of a sorted list."""
    return values[max(0, math.ceil(q * len(values)) - 1)]


def summary(n, mode, program_json, aria2_json):
    total = int(ENV["TOTAL_BYTES"])
    player_rate = int(ENV["PLAYER_RATE"])
    web_rate, seed_rate = int(ENV["WEBSEED_RATE"]), int(ENV["SEEDER_RATE"])
    bound = n * total / (web_rate + seed_rate + n * player_rate)
    crowds = {}
    for path in (program_json, aria2_json):
        with open(path) as f:
            c = json.load(f)
        crowds[c["kind"]] = c
    print()
    print(f"crowd of {n}, {mode}: {total / 1e6:.1f} MB in {len(ENV['FILES'].split())} files; "
          f"upload caps: web seed {web_rate / 1e6:.1f} MB/s in all, seeder "
          f"{seed_rate / 1e6:.1f} MB/s, each player {player_rate / 1e6:.1f} MB/s; "
          f"capacity bound {bound:.1f} s")
    print(f"{'':8} {'ok':>6} {'min':>7} {'median':>7} {'p95':>7} {'max':>7} {'med/bound':>9} "
          f"{'web-seed':>9} {'seeder':>7} {'players':>8} {'PSS max':>8} {'CPU med':>8}")
    print(f"{'':8} {'':>6} {'s':>7} {'s':>7} {'s':>7} {'s':>7} {'':>9} "
          f"{'copies':>9} {'copies':>7} {'copies':>8} {'MB':>8} {'s':>8}")
    stats = {}
    files_ok = files_all = 0
    failed = False
    nfiles = len(ENV["FILES"].split())
    for kind in ("program", "aria2"):
        c = crowds[kind]
        ps = c["players"]
        times = sorted(p["seconds"] for p in ps if p["status"] == "ok")
        files_ok += sum(p["files_ok"] for p in ps)
        files_all += nfiles * len(ps)
        failed |= any(p["status"] != "ok" for p in ps)
        cpu = sorted(sum(p["cpu"]) for p in ps if p["cpu"])
        between = sum(p["sent_to_players"] for p in ps)
        s = {
            "min": times[0] if times else None,
            "median": pct(times, 0.5) if times else None,
            "p95": pct(times, 0.95) if times else None,
            "max": times[-1] if times else None,
            "web": c["webseed_bytes"] / total,
            "seeder": c["seeder_bytes"] / total,
            "between": between / total,
            "pss": max(p["peak_pss_kb"] for p in ps) / 1024,
            "cpu": pct(cpu, 0.5) if cpu else None,
        }
        stats[kind] = s
        f = lambda v, d=1: "-" if v is None else f"{v:.{d}f}"
        print(f"{kind:8} {len(times):>3}/{len(ps):<2} {f(s['min']):>7} {f(s['median']):>7} "
              f"{f(s['p95']):>7} {f(s['max']):>7} "
              f"{f(s['median'] / bound if s['median'] else None, 2):>9} {f(s['web'], 2):>9} "
              f"{f(s['seeder'], 2):>7} {f(s['between'], 1):>8} {f(s['pss'], 0):>8} "
              f"{f(s['cpu']):>8}")
    for kind in ("program", "aria2"):
        ps = crowds[kind]["players"]
        print(f"  {kind} per player (peak PSS MB / CPU user+sys s): "
              + " ".join(f"{p['peak_pss_kb'] // 1024}/{sum(p['cpu']):.0f}" if p["cpu"]
                         else f"{p['peak_pss_kb'] // 1024}/-" for p in ps))
    # Caps checked with what went out: a player's bytes to other players over the
    # time it ran, the web seed's and the seeder's over the crowd's time.
    over = []
    for kind in ("program", "aria2"):
        c = crowds[kind]
        for p in c["players"]:
            if p["active"] and p["sent_to_players"] > player_rate * p["active"] * 1.1 + 2e6:
                over.append(f"{kind} player {p['i']} sent {p['sent_to_players'] / p['active'] / 1e6:.2f} MB/s")
        for what, key, rate in (("web seed", "webseed_bytes", web_rate),
                                ("seeder", "seeder_bytes", seed_rate)):
            got = c[key] / c["crowd_seconds"]
            if got > rate * 1.1:
                over.append(f"{what} for the {kind} crowd sent {got / 1e6:.2f} MB/s")
    print("  caps held by the bytes sent: " + ("yes" if not over else "NO: " + "; ".join(over)))
    p, a = stats["program"], stats["aria2"]
    r = lambda x, y: f"{x / y:.2f}" if x and y else "-"
    print(f"crowd N={n} mode={mode}: bound ratio {r(p['median'], bound)}, "
          f"median ratio {r(p['median'], a['median'])}, p95 ratio {r(p['p95'], a['p95'])}, "
          f"web-seed copies program {p['web']:.2f} aria2 {a['web']:.2f}, "
          f"peak PSS max {p['pss']:.0f} MB, files ok {files_ok}/{files_all}")
    return 1 if failed or files_ok != files_all or over else 0


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "run":
        run(sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5])
        return 0
    if len(sys.argv) == 6 and sys.argv[1] == "summary":
        return summary(int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
