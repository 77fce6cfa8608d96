#!/usr/bin/env python3
"""Prints the ThreadSanitizer reports in which one of the two racing accesses is
made by this project's own code (the access's innermost frame outside the
sanitizer's runtime lies under SOURCE_DIR). Reports about the inner bookkeeping of
libraries built without the sanitizer (Qt, libtorrent, glib), whose atomics it
cannot see, are left out. Exit status 1 when any report is printed.

Usage: project_races.py SOURCE_DIR REPORT_FILE...
"""
import re
import sys

ACCESS = re.compile(r"^  (Previous )?(read|write|atomic read|atomic write)", re.I)
FRAME = re.compile(r"^    #\d+ ")


def innermost_frames(report):
    """The first frame outside libtsan of each access stack in one report."""
    frames, in_access = [], False
    for line in report.splitlines():
        if ACCESS.match(line):
            in_access, found = True, False
            continue
        if in_access and FRAME.match(line):
            if not found and "libtsan" not in line and "tsan_" not in line:
                frames.append(line)
                found = True
            continue
        in_access = False
    return frames


def main():
    source = sys.argv[1].rstrip("/") + "/"
    found = 0
    for path in sys.argv[2:]:
        text = open(path, errors="replace").read()
        for report in text.split("==================")[1:]:
            if "WARNING: ThreadSanitizer" not in report:
                continue
            if any(source in frame for frame in innermost_frames(report)):
                print(report)
                found += 1
    print(f"{found} report(s) of races in the project's code", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
