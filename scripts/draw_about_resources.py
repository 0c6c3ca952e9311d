#!/usr/bin/env python3
"""Draws the About dialog's icon (corvane.ico) and link cursor (hand.cur).

The icon is 32 x 32 pixels in 16 colours: a weather vane (an arrow on a pole
over the four compass arms) on a dark blue disc. The cursor is a 32 x 32
monochrome hand pointing up, its hot spot at the tip of the index finger.
Both files are written in the Windows .ico/.cur formats (one image each, a
bottom-up device-independent bitmap followed by its AND mask), so windres
takes them as they are. Run it again after changing a picture:

    python3 scripts/draw_about_resources.py src/about/resources
"""
import struct
import sys
from pathlib import Path

SIZE = 32

# The 16-colour palette (red, green, blue); index 0 is also the transparent colour.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
TRANSPARENT, NAVY, TEAL, SILVER, GREY, YELLOW, WHITE, BLACK = 0, 4, 6, 7, 8, 11, 15, 0

# The hand: '#' black outline, '.' white inside, anything else transparent.
HAND = [
    "          ##",
    "         #..#",
    "         #..#",
    "         #..#",
    "         #..#",
    "         #..###",
    "         #..#..###",
    "         #..#..#..##",
    "         #..#..#..#.#",
    "      ## #..#..#..#..#",
    "     #..##..........#",
    "     #...#..........#",
    "      #..#..........#",
    "      #.............#",
    "       #............#",
    "       #...........#",
    "        #..........#",
    "        #.........#",
    "         #........#",
    "         #........#",
    "         ##########",
]
HAND_HOT_SPOT = (10, 0)


def draw_icon():
    """Rows of palette indices, top row first, with a mask of transparent pixels."""
    pixels = [[TRANSPARENT] * SIZE for _ in range(SIZE)]
    centre = (SIZE - 1) / 2
    for y in range(SIZE):
        for x in range(SIZE):
            distance = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5
            if distance <= 15.5:
                pixels[y][x] = NAVY if distance <= 14.2 else TEAL
    for i in range(6, 26):  # the compass arms, grey, with silver tips
        pixels[16][i] = pixels[i][16] = GREY
    for x, y in ((6, 16), (25, 16), (16, 6), (16, 25)):
        pixels[y][x] = SILVER
    for y in range(9, 17):  # the pole above the cross
        pixels[y][16] = SILVER
    for x in range(8, 25):  # the vane's shaft
        pixels[9][x] = WHITE
    for step in range(4):  # the arrow head, pointing right
        for y in range(9 - step, 10 + step):
            pixels[y][24 - step] = WHITE
    for x in (8, 9, 10):  # the feathered tail
        pixels[9 - (11 - x)][x] = pixels[9 + (11 - x)][x] = WHITE
    pixels[16][16] = YELLOW  # the pivot
    pixels[15][16] = pixels[17][16] = pixels[16][15] = pixels[16][17] = YELLOW
    transparent = [[value == TRANSPARENT for value in row] for row in pixels]
    return pixels, transparent


def draw_hand():
    """Rows of (black, white, transparent) flags for the cursor, top row first."""
    rows = []
    for y in range(SIZE):
        line = HAND[y] if y < len(HAND) else ""
        line = line.ljust(SIZE)
        rows.append([{"#": "black", ".": "white"}.get(c, "clear") for c in line])
    return rows


def pack_bits(flags):
    """One row of booleans as 1-bit pixels, most significant bit first, padded to 32 bits."""
    data = bytearray((len(flags) + 31) // 32 * 4)
    for x, flag in enumerate(flags):
        if flag:
            data[x // 8] |= 0x80 >> (x % 8)
    return bytes(data)


def bitmap_header(bit_count, colours):
    # Height counts the colour image and the mask stacked, as icons and cursors want it.
    image_bytes = SIZE * SIZE * bit_count // 8 + SIZE * SIZE // 8
    return struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, bit_count, 0, image_bytes, 0, 0,
                       colours, 0)


def icon_image(pixels, transparent):
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colour_rows = b""
    for row in reversed(pixels):
        colour_rows += bytes((row[x] << 4) | row[x + 1] for x in range(0, SIZE, 2))
    mask_rows = b"".join(pack_bits(row) for row in reversed(transparent))
    return bitmap_header(4, 16) + palette + colour_rows + mask_rows


def cursor_image(rows):
    palette = struct.pack("<BBBB", 0, 0, 0, 0) + struct.pack("<BBBB", 255, 255, 255, 0)
    xor_rows = b"".join(pack_bits([c == "white" for c in row]) for row in reversed(rows))
    and_rows = b"".join(pack_bits([c == "clear" for c in row]) for row in reversed(rows))
    return bitmap_header(1, 2) + palette + xor_rows + and_rows


def container(kind, image, colours, field1, field2):
    """An .ico (kind 1: planes, bit count) or .cur (kind 2: hot spot x, y) with one image."""
    header = struct.pack("<HHH", 0, kind, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, colours, 0, field1, field2, len(image), 6 + 16)
    return header + entry + image


def main():
    target = Path(sys.argv[1] if len(sys.argv) > 1 else "src/about/resources")
    target.mkdir(parents=True, exist_ok=True)
    icon = icon_image(*draw_icon())
    (target / "corvane.ico").write_bytes(container(1, icon, 16, 1, 4))
    hot_x, hot_y = HAND_HOT_SPOT
    (target / "hand.cur").write_bytes(container(2, cursor_image(draw_hand()), 2, hot_x, hot_y))


if __name__ == "__main__":
    main()
