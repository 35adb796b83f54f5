#!/usr/bin/env python3
"""Reads a picture of a popup menu as a person does: prints the middle row of each item's text,
top to bottom, one a line (separators, which run across the menu, are not items). The picture
is raw 8-bit grey: menu_rows.py WIDTH HEIGHT < pixels."""
import sys


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    pixels = sys.stdin.buffer.read()
    if len(pixels) != width * height:
        sys.exit(f"menu_rows.py: {len(pixels)} bytes for a {width}x{height} picture")
    bands, start = [], None
    for y in range(height + 1):
        row = pixels[y * width:(y + 1) * width] if y < height else b""
        dark = sum(1 for p in row if p < 96)
        # Text marks part of a row; a separator's line runs nearly the whole width.
        text = 0 < dark < 0.6 * width
        if text and start is None:
            start = y
        elif not text and start is not None:
            if y - start >= 4:
                bands.append((start + y - 1) // 2)
            start = None
    for middle in bands:
        print(middle)


if __name__ == "__main__":
    main()
