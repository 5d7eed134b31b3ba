#!/usr/bin/env python3
"""Measures a screenshot of devsim's test picture as the control shows it.

The picture's luma has a checkerboard of 32-pixel squares whose edges stay in
place while the picture moves, so the vertical edges along a few rows tell how
many window pixels 32 picture pixels take (the zoom) and where the squares are
(the pan).

  picture_probe.py frame FILE       pixels of the drag frame (pure red or blue)
  picture_probe.py spacing FILE     window pixels per 32 picture pixels
  picture_probe.py shift A B        how far the squares moved from A to B (pixels,
                                    within half a square either way)
"""
import subprocess
import sys

SPAN = 12


def load(path):
    size = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", path],
                          capture_output=True, text=True, check=True).stdout.strip().split(",")
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    return int(size[0]), int(size[1]), raw


def frame_pixels(w, h, raw):
    count = 0
    for i in range(0, w * h * 3, 3):
        r, g, b = raw[i], raw[i + 1], raw[i + 2]
        if (r >= 240 and g <= 16 and b <= 16) or (b >= 240 and r <= 16 and g <= 16):
            count += 1
    return count


def edge_rows(w, h, raw):
    """Checker edges along nine rows of the picture (black bars left out)."""
    lit = [y for y in range(h) if sum(raw[(y * w + w // 2) * 3:(y * w + w // 2) * 3 + 3]) > 30]
    if not lit:
        return []
    top, bottom = lit[0], lit[-1]
    rows = []
    for k in range(1, 10):
        y = top + (bottom - top) * k // 10
        luma = [0.299 * raw[(y * w + x) * 3] + 0.587 * raw[(y * w + x) * 3 + 1] + 0.114 * raw[(y * w + x) * 3 + 2]
                for x in range(w)]
        # Over 12 pixels: a square's edge blurred by a large zoom still shows whole.
        step = [luma[x + SPAN] - luma[x] for x in range(w - SPAN)]
        found, x = [], 0
        while x < len(step):
            if abs(step[x]) >= 35:
                start = x
                while x < len(step) and abs(step[x]) >= 35 and (step[x] > 0) == (step[start] > 0):
                    x += 1
                run = step[start:x]
                # One edge, not a blurred stretch (edges a square apart are told apart by
                # square_edges, which keeps those found in several rows).
                if len(run) <= 3 * SPAN:
                    found.append(start + max(range(len(run)), key=lambda j: abs(run[j])) + SPAN // 2)
            x += 1
        rows.append(found)
    return rows


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else 0


def square_edges(rows):
    """The edges found at one place in four rows or more: the squares' (the ramp's wraps run
    diagonally and move with every picture)."""
    found = sorted(x for r in rows for x in r)
    edges, group = [], []
    for x in found + [None]:
        if group and (x is None or x - group[-1] > SPAN // 2):
            if len(group) >= 4:
                edges.append(sum(group) / len(group))
            group = []
        if x is not None:
            group.append(x)
    return edges


def spacing(edges):
    # Most neighbours are one square apart (an edge may be missed, or a stray one found).
    return median([b - a for a, b in zip(edges, edges[1:])])


def shift(edges_a, edges_b):
    s = spacing(edges_a)
    moves = [min((y - x for y in edges_b), key=abs) for x in edges_a] if edges_b else []
    m = median(moves)
    return round((m + s / 2) % s - s / 2 if s else m)


def main():
    what = sys.argv[1]
    if what == "frame":
        print(frame_pixels(*load(sys.argv[2])))
    elif what == "spacing":
        print(round(spacing(square_edges(edge_rows(*load(sys.argv[2]))))))
    elif what == "shift":
        print(shift(square_edges(edge_rows(*load(sys.argv[2]))), square_edges(edge_rows(*load(sys.argv[3])))))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
