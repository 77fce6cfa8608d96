#!/usr/bin/env python3
"""Finds the main window on a screenshot by its skin, for scripts that cannot ask
the window system where a window is (Wayland clients are not told).

  locate_skin.py SHOT.png SKIN.bmp [SCALE]   prints "X Y" of the skin's top-left
                                              corner on the shot, or exits 1

Probes are the skin's outline pixels (the first and last non-key pixel of every
20th row), which sit on a vertical gradient: only the true place matches them
all. ImageMagick's convert reads the pictures.
"""
import subprocess
import sys

KEY = (255, 0, 0)


def load(path):
    size = subprocess.run(["identify", "-format", "%w %h", path + "[0]"], check=True,
                          capture_output=True, text=True).stdout.split()
    raw = subprocess.run(["convert", path + "[0]", "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    return int(size[0]), int(size[1]), raw


def main():
    shot_w, shot_h, shot = load(sys.argv[1])
    skin_w, skin_h, skin = load(sys.argv[2])
    scale = int(sys.argv[3]) if len(sys.argv) > 3 else 1

    def skin_px(x, y):
        i = 3 * (y * skin_w + x)
        return tuple(skin[i:i + 3])

    probes = []
    for y in range(10, skin_h - 5, 20):
        inside = [x for x in range(skin_w) if skin_px(x, y) != KEY]
        if inside:
            probes += [(inside[0], y), (inside[-1], y)]
    want = [(x * scale, y * scale, bytes(skin_px(x, y))) for x, y in probes]
    for y0 in range(shot_h - skin_h * scale + 1):
        for x0 in range(shot_w - skin_w * scale + 1):
            for x, y, rgb in want:
                i = 3 * ((y0 + y) * shot_w + x0 + x)
                if shot[i:i + 3] != rgb:
                    break
            else:
                print(x0, y0)
                return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
