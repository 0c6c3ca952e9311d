#!/usr/bin/env python3
"""Checks the resources of the 32-bit Corvane.dll.

Reads the PE resource table itself and expects: the About dialog template
"ABOUTDLG" (caption, font, style, place and the eight controls), icon 102 as a
32 x 32 picture in 16 colours, cursor 103 as a 32 x 32 monochrome picture, and
a version record whose "FileVersion" is the given version in four numbers and
agrees with the record's fixed block.
"""
import argparse
import struct
import sys

RT_CURSOR, RT_ICON, RT_DIALOG, RT_GROUP_CURSOR, RT_GROUP_ICON, RT_VERSION = 1, 3, 5, 12, 14, 16

WS_POPUP, WS_VISIBLE, WS_CAPTION, WS_SYSMENU = 0x80000000, 0x10000000, 0x00C00000, 0x00080000
DS_MODALFRAME, DS_SETFONT = 0x80, 0x40
BS_DEFPUSHBUTTON, BS_CENTER, WS_TABSTOP = 0x1, 0x300, 0x00010000
SS_ICON = 0x3
BUTTON, STATIC = 0x80, 0x82
# A class given by name in the template means the same as its atom.
CLASS_ATOMS = {"BUTTON": BUTTON, "STATIC": STATIC}

# id: (class, x, y, width, height)
CONTROLS = {
    1: (BUTTON, 216, 4, 64, 15),
    102: (STATIC, 4, 4, 21, 20),
    104: (STATIC, 36, 8, 174, 8),
    105: (STATIC, 36, 20, 174, 8),
    106: (STATIC, 36, 36, 174, 8),
    107: (STATIC, 36, 48, 174, 8),
    110: (STATIC, 36, 145, 174, 8),
    111: (STATIC, 36, 156, 174, 8),
}


class Image:
    """The sections of a PE file, to turn relative virtual addresses into bytes."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            size, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((rva, max(size, raw_size), raw))

    def at(self, rva, length):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                offset = raw + rva - start
                return self.data[offset:offset + length]
        raise ValueError(f"address {rva:#x} is in no section")


def read_directory(image, offset):
    """{name or id: offset of the entry's target (high bit: a subdirectory)} of one level."""
    base = image.resource_rva
    named, numbered = struct.unpack_from("<HH", image.at(base + offset + 12, 4))
    entries = {}
    for i in range(named + numbered):
        name, target = struct.unpack("<II", image.at(base + offset + 16 + 8 * i, 8))
        if name & 0x80000000:
            length = struct.unpack("<H", image.at(base + (name & 0x7FFFFFFF), 2))[0]
            key = image.at(base + (name & 0x7FFFFFFF) + 2, 2 * length).decode("utf-16-le")
        else:
            key = name
        entries[key] = target
    return entries


def read_resources(image):
    """{(type, name): bytes of the first language} of the whole table."""
    resources = {}
    for kind, kind_target in read_directory(image, 0).items():
        for name, name_target in read_directory(image, kind_target & 0x7FFFFFFF).items():
            languages = read_directory(image, name_target & 0x7FFFFFFF)
            leaf = next(iter(languages.values()))
            rva, size = struct.unpack("<II", image.at(image.resource_rva + leaf, 8))
            resources[(kind, name)] = image.at(rva, size)
    return resources


def read_text(data, offset):
    """A zero-terminated UTF-16 text; its value and the offset after it."""
    end = offset
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def read_name_or_ordinal(data, offset):
    if data[offset:offset + 2] == b"\xff\xff":
        return struct.unpack_from("<H", data, offset + 2)[0], offset + 4
    return read_text(data, offset)


def align4(offset):
    return (offset + 3) & ~3


def parse_dialog(data):
    style, _, count, x, y, cx, cy = struct.unpack_from("<IIHhhhh", data, 0)
    offset = 18
    _, offset = read_name_or_ordinal(data, offset)  # menu
    _, offset = read_name_or_ordinal(data, offset)  # class
    caption, offset = read_text(data, offset)
    points, face = None, None
    if style & DS_SETFONT:
        points = struct.unpack_from("<H", data, offset)[0]
        face, offset = read_text(data, offset + 2)
    controls = {}
    for _ in range(count):
        offset = align4(offset)
        item_style, _, ix, iy, icx, icy, item_id = struct.unpack_from("<IIhhhhH", data, offset)
        offset += 18
        window_class, offset = read_name_or_ordinal(data, offset)
        window_class = CLASS_ATOMS.get(str(window_class).upper(), window_class)
        title, offset = read_name_or_ordinal(data, offset)
        extra = struct.unpack_from("<H", data, offset)[0]
        offset += 2 + extra
        controls[item_id] = (window_class, ix, iy, icx, icy, item_style, title)
    return dict(style=style, place=(x, y, cx, cy), caption=caption, font=(points, face),
                controls=controls)


def check_dialog(resources, problems):
    data = resources.get((RT_DIALOG, "ABOUTDLG"))
    if data is None:
        problems.append("no dialog template ABOUTDLG")
        return
    dialog = parse_dialog(data)
    wanted_style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME
    if dialog["style"] & wanted_style != wanted_style:
        problems.append(f"dialog style {dialog['style']:#x} lacks {wanted_style:#x}")
    for what, found, wanted in (("caption", dialog["caption"], "About..."),
                                ("font", dialog["font"], (8, "MS Shell Dlg")),
                                ("place", dialog["place"], (6, 21, 284, 173)),
                                ("controls", sorted(dialog["controls"]), sorted(CONTROLS))):
        if found != wanted:
            problems.append(f"dialog {what} {found!r}, wanted {wanted!r}")
    for item_id, wanted in CONTROLS.items():
        found = dialog["controls"].get(item_id)
        if found is not None and found[:5] != wanted:
            problems.append(f"control {item_id}: class and place {found[:5]}, wanted {wanted}")
    button = dialog["controls"].get(1)
    if button and button[5] & (BS_DEFPUSHBUTTON | BS_CENTER | WS_TABSTOP) != (
            BS_DEFPUSHBUTTON | BS_CENTER | WS_TABSTOP):
        problems.append("control 1 is not a centred default push button with a tab stop")
    icon = dialog["controls"].get(102)
    if icon and (icon[5] & 0x1F != SS_ICON or icon[6] != 102):
        problems.append("control 102 does not show icon 102")


def check_picture(resources, group_type, image_type, name, colours_bits, problems):
    """One 32 x 32 image in the group; colour depth as bits per pixel."""
    group = resources.get((group_type, name))
    if group is None:
        problems.append(f"no resource {name} of type {group_type}")
        return
    _, _, count = struct.unpack_from("<HHH", group, 0)
    if count != 1:
        problems.append(f"resource {name}: {count} pictures, wanted 1")
    entry_id = struct.unpack_from("<H", group, 6 + 12)[0]
    image = resources.get((image_type, entry_id))
    if image is None:
        problems.append(f"resource {name}: picture {entry_id} missing")
        return
    if group_type == RT_GROUP_CURSOR:
        image = image[4:]  # the hot spot comes first
    _, width, height, _, bits = struct.unpack_from("<IiiHH", image, 0)
    if (width, height // 2, bits) != (32, 32, colours_bits):
        problems.append(f"resource {name}: {width} x {height // 2} at {bits} bits, "
                        f"wanted 32 x 32 at {colours_bits}")


def version_strings(data):
    """The texts of the StringFileInfo tables and the fixed file version numbers."""
    fixed = data.find(struct.pack("<I", 0xFEEF04BD))
    numbers = None
    if fixed >= 0:
        ms, ls = struct.unpack_from("<II", data, fixed + 8)
        numbers = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    texts = {}
    key = "FileVersion\0".encode("utf-16-le")
    at = data.find(key)
    if at >= 0:
        value_at = align4(at + len(key))
        texts["FileVersion"], _ = read_text(data, value_at)
    return numbers, texts


def check_version(resources, wanted, problems):
    data = resources.get((RT_VERSION, 1))
    if data is None:
        problems.append("no version record")
        return
    numbers, texts = version_strings(data)
    text = texts.get("FileVersion")
    if text != wanted:
        problems.append(f"FileVersion {text!r}, wanted {wanted!r}")
    if numbers != text:
        problems.append(f"fixed file version {numbers} differs from FileVersion {text!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dll", required=True)
    parser.add_argument("--version", required=True, help="the FileVersion wanted, four numbers")
    args = parser.parse_args()
    with open(args.dll, "rb") as f:
        image = Image(f.read())
    problems = []
    if image.resource_rva == 0:
        problems.append("the DLL has no resource table")
    else:
        resources = read_resources(image)
        check_dialog(resources, problems)
        check_picture(resources, RT_GROUP_ICON, RT_ICON, 102, 4, problems)
        check_picture(resources, RT_GROUP_CURSOR, RT_CURSOR, 103, 1, problems)
        check_version(resources, args.version, problems)
    for problem in problems:
        print("FAIL " + problem)
    print("resources ok" if not problems else f"resources: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
