"""How each client of a crowd is started in its player's namespace, how it is
seen to have the five files, and how it leaves.

program       the scripted-user build: Start pressed, the install question
              answered No and the window closed (its completion pauses the
              session); the time counts from "启动成功"
aria2         aria2c with the five torrents, leaving when they are done
              (--seed-time=0)
transmission  transmission-daemon with the five torrents in its watch folder;
              its done-script marks each finished torrent, and the daemon is
              stopped once all five are marked
qbittorrent   qbittorrent-nox with the five torrents on its command line; its
              run-on-finish program marks each finished torrent, and it is shut
              down through its Web API once all five are marked
Each runs on its own defaults otherwise (uTP, UPnP and NAT-PMP where it has
them; Transmission without uTP, see below); local discovery is off for all, so that peers come from the tracker and
the peers themselves.
"""
import json
import os
import selectors
import shutil
import signal
import subprocess
import time

import net

CLK_TCK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLK_TCK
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


class Client:
    """One player's client. Subclasses set self.started and self.end."""

    def __init__(self, kind, i, ns, work, env):
        self.kind, self.i, self.ns = kind, i, ns
        self.dir = os.path.join(work, f"{kind}-{i}")
        self.target = os.path.join(self.dir, "download")
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.target)
        self.env = env
        self.proc = None
        self.launch = self.started = self.end = None
        self.status = None  # ok, failed, timeout, stalled
        self.note = ""
        self.cpu = self.cpu_last = None
        self.leaving_since = None
        self.last_bytes, self.last_change = 0, None

    def popen(self, cmd, env=None, **kw):
        full = net.in_ns(self.ns) + cmd
        if "stdout" not in kw:
            kw["stdout"] = open(os.path.join(self.dir, "out"), "wb")
        kw.setdefault("stderr", subprocess.STDOUT)
        kw.setdefault("stdin", subprocess.DEVNULL)
        # Each in its own folder: the program keeps its settings file there.
        return subprocess.Popen(full, env=env or os.environ, cwd=self.dir, start_new_session=True,
                                **kw)

    def torrents(self):
        t = self.env["TORRENTS"]
        return sorted(os.path.join(t, f) for f in os.listdir(t) if f.endswith(".torrent"))

    def running(self):
        return self.proc is not None and self.status is None

    def reaped(self):
        return self.proc.poll() is not None

    def finished(self, now):
        """Marks the end and starts leaving; the CPU is taken first."""
        if self.end is None:
            self.end = now
            self.cpu = cpu_seconds(self.proc.pid)
            self.leave()
            self.leaving_since = now

    def leave(self):
        self.signal(signal.SIGTERM)

    def signal(self, sig):
        try:
            os.killpg(self.proc.pid, sig)
        except OSError:
            pass

    def tick(self, now, stall):
        """One look; sets status when the client is over."""
        # The CPU time is read while the process still runs: one that has left
        # by itself keeps its last reading.
        if self.end is None:
            self.cpu_last = cpu_seconds(self.proc.pid) or self.cpu_last
        if self.reaped():
            if self.cpu is None:
                self.cpu = self.cpu_last
            rc = self.proc.returncode
            if self.end is not None and self.ok_exit(rc):
                self.status = "ok"
            else:
                self.end = self.end or now
                self.status = "failed"
                self.note = self.note or f"ended without the five files (exit status {rc})"
            return
        if self.leaving_since is not None:
            if now - self.leaving_since > 15:
                self.signal(signal.SIGKILL)
            return
        self.check_done(now)
        if self.end is not None:
            return
        b = allocated(self.target)
        if b != self.last_bytes:
            self.last_bytes, self.last_change = b, now
        if now - self.last_change > stall:
            self.stop("stalled", now)

    def ok_exit(self, rc):
        return True

    def check_done(self, now):
        pass

    def stop(self, status, now):
        self.signal(signal.SIGKILL)
        self.end = now
        self.status = status
        self.note = f"{allocated(self.target)} bytes on disk"
        self.proc.wait()

    def seconds(self):
        if self.started is None or self.end is None:
            return None
        return self.end - self.started

    def start(self, sel):
        self.launch = self.last_change = time.time()
        self.spawn(sel)


class Program(Client):
    def spawn(self, sel):
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", ZQ3_E2E_POLL_MS="1000",
                   XDG_DATA_HOME=os.path.join(self.dir, "data"), XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(self.dir, "config"), HOME=self.dir)
        cmd = [self.env["APP"], "--folder", self.target, "--start", "--install", "no",
               "--torrents", self.env["TORRENTS"]]
        self.proc = self.popen(cmd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=open(os.path.join(self.dir, "err"), "wb"))
        self.buf = b""
        os.set_blocking(self.proc.stdout.fileno(), False)
        sel.register(self.proc.stdout, selectors.EVENT_READ, self)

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
            elif line.startswith("Q\t安装提示\t"):
                self.finished(now)
            elif line.startswith("Q\t") and not line.startswith("Q\t\t设置下载保存的路径"):
                if self.end is None:
                    self.note = "asked: " + line[2:]
                    self.finished(now)

    def leave(self):
        try:
            self.proc.stdin.write(b"close\n")
            self.proc.stdin.flush()
        except OSError:
            pass

    def ok_exit(self, rc):
        return not self.note


class Aria2(Client):
    def spawn(self, sel):
        cmd = ["aria2c", "--no-conf=true", "--listen-port=6881", "--enable-dht=false",
               "--enable-dht6=false", "--bt-enable-lpd=false", "--disable-ipv6=true",
               "--async-dns=false", "--seed-time=0", "--file-allocation=none",
               "--summary-interval=0", "--console-log-level=warn", f"--dir={self.target}"]
        self.proc = self.popen(cmd + self.torrents())
        self.started = self.launch

    def tick(self, now, stall):
        # aria2 leaves by itself once it has everything: its exit is the end.
        if self.end is None and self.proc.poll() is not None:
            self.end = now
            if self.proc.returncode != 0:
                self.note = f"exit status {self.proc.returncode}"
        super().tick(now, stall)

    def ok_exit(self, rc):
        return rc == 0


class Marked(Client):
    """A client whose own hook marks each finished torrent in DIR/done."""

    def marks(self):
        try:
            return len(os.listdir(self.done))
        except OSError:
            return 0

    def check_done(self, now):
        if self.marks() >= len(self.torrents()):
            self.finished(now)


class Transmission(Marked):
    def spawn(self, sel):
        cfg = os.path.join(self.dir, "config")
        watch = os.path.join(self.dir, "watch")
        self.done = os.path.join(self.dir, "done")
        for d in (cfg, watch, self.done):
            os.makedirs(d, exist_ok=True)
        for t in self.torrents():
            shutil.copy(t, watch)
        script = os.path.join(self.dir, "done.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\ntouch "{self.done}/$TR_TORRENT_HASH"\n')
        os.chmod(script, 0o755)
        settings = {
            "download-dir": self.target, "incomplete-dir-enabled": False,
            "watch-dir": watch, "watch-dir-enabled": True,
            "script-torrent-done-enabled": True, "script-torrent-done-filename": script,
            "lpd-enabled": False, "ratio-limit-enabled": False,
            "rpc-bind-address": "127.0.0.1", "peer-port": 51413, "message-level": 1,
            # Transmission 3.00 tries uTP first towards every peer and, here, never
            # got a uTP connection up nor fell back to TCP within minutes (not even
            # between two Transmission players): only its web seed delivered.
            "utp-enabled": False,
        }
        with open(os.path.join(cfg, "settings.json"), "w") as f:
            json.dump(settings, f)
        self.proc = self.popen(["transmission-daemon", "-f", "-g", cfg])
        self.started = self.launch


class QBittorrent(Marked):
    def spawn(self, sel):
        prof = os.path.join(self.dir, "profile")
        self.done = os.path.join(self.dir, "done")
        os.makedirs(os.path.join(prof, "qBittorrent", "config"), exist_ok=True)
        os.makedirs(self.done, exist_ok=True)
        conf = f"""[LegalNotice]
Accepted=true

[AutoRun]
enabled=true
program=touch "{self.done}/%I"

[BitTorrent]
Session\\Port=6881
Session\\LSDEnabled=false
Session\\DefaultSavePath={self.target}

[Preferences]
WebUI\\Address=127.0.0.1
WebUI\\Port=8081
WebUI\\LocalHostAuth=false
General\\CheckForUpdates=false
Connection\\ResolvePeerCountries=false
"""
        with open(os.path.join(prof, "qBittorrent", "config", "qBittorrent.conf"), "w") as f:
            f.write(conf)
        self.proc = self.popen(["qbittorrent-nox", f"--profile={prof}",
                                f"--save-path={self.target}"] + self.torrents(),
                               env=dict(os.environ, HOME=self.dir))
        self.started = self.launch

    def leave(self):
        # Shut down as its user would; TERM if the Web API does not answer.
        r = subprocess.run([*net.in_ns(self.ns), "curl", "-s", "-m", "3", "-X", "POST",
                            "http://127.0.0.1:8081/api/v2/app/shutdown"], capture_output=True)
        if r.returncode != 0:
            self.signal(signal.SIGTERM)


KINDS = {"program": Program, "aria2": Aria2, "transmission": Transmission,
         "qbittorrent": QBittorrent}
