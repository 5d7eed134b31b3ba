#!/usr/bin/env python3
"""Answers the host program's Look lines by looking at the screen.

Follows the host's output file; for each line "look FILE x y w h" it takes that
part of the X screen ($DISPLAY) with ffmpeg's x11grab, again and again until
devsim's test picture is seen there (its checker squares' edges) or the
deadline passes, then writes FILE ("picture" or "blank") and prints
"looked NAME picture|blank WxH FRAME" (NAME: the file's own name; WxH the
window's size, FRAME its frame's inside). A look whose NAME begins with
"size" only measures: one grab. A blank look is kept as NAME.png in PNG_DIR.
Ends when the host's process has ended; exits 0.

  window_look.py HOST_OUTPUT HOST_PID [SECONDS_PER_LOOK] [PNG_DIR]
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import picture_probe  # noqa: E402


def grab(x, y, w, h):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-f", "x11grab", "-video_size", f"{w}x{h}", "-i",
                          f"{os.environ['DISPLAY']}+{x},{y}", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                          "rgb24", "-"], capture_output=True).stdout
    return raw if len(raw) == w * h * 3 else None


def shows_picture(w, h, raw):
    # Four squares' edges or more across the rows: the checker is there, not black or a stale grey.
    return len(picture_probe.square_edges(picture_probe.edge_rows(w, h, raw))) >= 4


def save_png(path, w, h, raw):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", f"{w}x{h}",
                    "-i", "-", "-frames:v", "1", path], input=raw, check=False)


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


def main():
    out, pid = sys.argv[1], int(sys.argv[2])
    patience = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    pngs = sys.argv[4] if len(sys.argv) > 4 else None
    done = 0
    while True:
        running = alive(pid)
        with open(out, errors="replace") as f:
            looks = [line.split() for line in f if line.startswith("look ")]
        for look in looks[done:]:
            path, (x, y, w, h), inside = look[1], map(int, look[2:6]), look[6]
            name = os.path.basename(path)
            deadline = time.monotonic() + (0 if name.startswith("size") else patience)
            raw, seen, grabs = None, False, 0
            while not seen and (grabs == 0 or time.monotonic() < deadline):
                raw = grab(x, y, w, h)
                grabs += 1
                seen = raw is not None and shows_picture(w, h, raw)
                if not seen:
                    time.sleep(0.2)
            verdict = "picture" if seen else "blank"
            if pngs and raw and not seen and not name.startswith("size"):
                save_png(os.path.join(pngs, name + ".png"), w, h, raw)
            with open(path, "w") as f:
                f.write(verdict + "\n")
            print(f"looked {name} {verdict} {w}x{h} {inside} ({grabs} grabs)", flush=True)
        done = len(looks)
        if not running:
            break
        time.sleep(0.1)
    print(f"looks: {done}", flush=True)


if __name__ == "__main__":
    main()
