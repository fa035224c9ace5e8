#!/usr/bin/env python3
"""Whether a window shows the program's icon: compares the window's _NET_WM_ICON (xprop's
numbers, `xprop -id W -notype -f _NET_WM_ICON 32c _NET_WM_ICON`) with the same size's image in
the .ico the program carries. Exit 0 when an image of the window's icon matches, 1 otherwise.

    window-icon.py XPROP_OUTPUT_FILE ICO_FILE
"""
import re
import struct
import sys


def window_icons(text):
    numbers = [int(n) for n in re.findall(r"\d+", text.split("=", 1)[1])] if "=" in text else []
    icons, i = {}, 0
    while i + 2 <= len(numbers):
        w, h = numbers[i], numbers[i + 1]
        pixels = numbers[i + 2:i + 2 + w * h]
        if w <= 0 or h <= 0 or len(pixels) < w * h:
            break
        # ARGB, rows top down
        icons[(w, h)] = [((p >> 24) & 255, (p >> 16) & 255, (p >> 8) & 255, p & 255) for p in pixels]
        i += 2 + w * h
    return icons


def ico_images(data):
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1:
        raise ValueError("not an icon file")
    images = {}
    for k in range(count):
        w, h, _, _, _, bpp, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * k)
        w, h = w or 256, h or 256
        blob = data[offset:offset + size]
        if blob[:4] == b"\x89PNG" or bpp != 32:
            continue  # the large ones are PNG: the title bar and taskbar use the small ones
        header = struct.unpack_from("<I", blob, 0)[0]
        rows = blob[header:header + w * h * 4]
        pixels = []
        for y in reversed(range(h)):  # bottom up in the file
            for x in range(w):
                b, g, r, a = rows[(y * w + x) * 4:(y * w + x) * 4 + 4]
                pixels.append((a, r, g, b))
        images[(w, h)] = pixels
    return images


def difference(shown, expected):
    # the colours where the icon is opaque: transparent pixels may carry any colour
    diffs = [max(abs(s[c] - e[c]) for c in range(1, 4)) + abs(s[0] - e[0]) // 4
             for s, e in zip(shown, expected) if e[0] > 200]
    return sum(diffs) / max(len(diffs), 1)


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        shown = window_icons(f.read())
    with open(sys.argv[2], "rb") as f:
        expected = ico_images(f.read())
    if not shown:
        print("the window has no icon of its own (_NET_WM_ICON is empty)")
        return 1
    compared = []
    for size, pixels in sorted(shown.items()):
        if size in expected:
            d = difference(pixels, expected[size])
            compared.append(f"{size[0]}x{size[1]}: mean difference {d:.1f}")
            if d < 12:
                print(f"the window shows the program's icon ({', '.join(compared)})")
                return 0
    print("the window's icon is not the program's: sizes " +
          ", ".join(f"{w}x{h}" for w, h in sorted(shown)) + (f" ({'; '.join(compared)})" if compared else ""))
    return 1


if __name__ == "__main__":
    sys.exit(main())
