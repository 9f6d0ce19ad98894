"""Reads the text dulmo draws, from a screenshot, glyph by glyph.

Text is drawn from the program's own raw fonts (src/screen/font_*.cpp) in
palette colour 7 on colour 0, each glyph zoomed by 1 or 2, so a cell's set
pixels identify its character exactly.
"""

import os
import re

from harness import source_folder

# font scale -> (font file, glyph height, zoom, cell width, cell height)
FONT_SETTINGS = {
    1: ("font_8x8.cpp", 8, 1, 8, 10),
    2: ("font_8x12.cpp", 12, 1, 8, 14),
    3: ("font_8x13.cpp", 13, 1, 9, 15),
    4: ("font_8x8.cpp", 8, 2, 16, 20),
    5: ("font_8x12.cpp", 12, 2, 16, 26),
}
GLYPH_COLOUR = 7
_cache = {}


def _raw_font(name, height):
    path = os.path.join(source_folder(), "src", "screen", name)
    with open(path) as f:
        body = f.read().split("{", 1)[1]
    values = [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{2})", body)]
    return [values[g * height:(g + 1) * height] for g in range(160)]


def glyph_table(font_scale):
    """{mask: character code}; a mask is a tuple of rows, each a tuple of 0/1."""
    if font_scale in _cache:
        return _cache[font_scale]
    name, height, zoom, _, _ = FONT_SETTINGS[font_scale]
    table = {}
    for code, rows in enumerate(_raw_font(name, height)):
        mask = []
        for byte in rows:
            row = tuple((byte >> (7 - k)) & 1 for k in range(8) for _ in range(zoom))
            mask.extend([row] * zoom)
        mask = tuple(mask)
        # Blank glyphs read as a space; otherwise the lowest code wins.
        if not any(any(r) for r in mask):
            code = 32
        table.setdefault(mask, code)
    _cache[font_scale] = table
    return table


def read_at(shot, x, y, count, font_scale=2):
    """count characters whose glyphs start at pixel (x, y); '?' for an unknown cell."""
    _, height, zoom, cell_width, _ = FONT_SETTINGS[font_scale]
    width, height = 8 * zoom, height * zoom
    table = glyph_table(font_scale)
    out = []
    for i in range(count):
        x0 = x + i * cell_width
        if x0 + width > shot.width:
            break
        mask = tuple(tuple(1 if shot.index(x0 + k, y + j) == GLYPH_COLOUR else 0
                           for k in range(width)) for j in range(height))
        code = table.get(mask)
        out.append("?" if code is None else chr(code))
    return "".join(out)


def read_line(shot, line, column=0, count=None, font_scale=2, screen_width=None):
    """The text on a grid line from column on, trailing blanks removed.
    A text drawn one pixel higher (it reached the last column) is read too."""
    _, _, _, cell_width, cell_height = FONT_SETTINGS[font_scale]
    width = screen_width or shot.width
    if count is None:
        count = width // cell_width - column
    best = ""
    for dy in (1, 0):
        text = read_at(shot, column * cell_width, line * cell_height + dy, count, font_scale).rstrip()
        if text.count("?") < best.count("?") or not best or (text.count("?") == best.count("?")
                                                            and len(text.strip()) > len(best.strip())):
            best = text
    return best


def read_box(shot, box, font_scale=2, count=24):
    """The text of a parameter box given as (x1, x2, y1, y2): drawn at (x1 + 1, y1 + 2).
    Reading stops at the first cell that is not a glyph (the frame)."""
    x1, _x2, y1, _y2 = box
    return read_at(shot, x1 + 1, y1 + 2, count, font_scale).split("?")[0].rstrip()
