#!/usr/bin/env python3
"""Checks the export table of the 32-bit Corvane.dll.

Every name of the module definition file must be a catalogue export, exported
under its plain name; the DLL exports nothing else; each export's decorated
stdcall symbol removes exactly 4 bytes per catalogue argument; the .def lists
the fixed exports first, in the catalogue's order (so they keep their
ordinals), and the extensions after them; and the DLL needs no toolchain
runtime DLL.
"""
import argparse
import re
import subprocess
import sys

TOOLCHAIN_RUNTIMES = re.compile(r"^(libgcc|libstdc\+\+|libwinpthread)", re.IGNORECASE)


EXTENSIONS_MARK = "# Extensions"
FIXED_EXPORTS = 73


def read_catalogue(path):
    """The argument count of every export (in catalogue order) and the fixed exports' names in order."""
    catalogue, fixed, in_extensions = {}, [], False
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if line.startswith(EXTENSIONS_MARK):
                in_extensions = True
            if not line or line.startswith("#"):
                continue
            name, args = line.split()
            catalogue[name] = int(args)
            if not in_extensions:
                fixed.append(name)
    return catalogue, fixed


def read_def(path):
    names, in_exports = [], False
    with open(path, encoding="ascii") as f:
        for line in f:
            word = line.strip()
            if not word or word.startswith(";"):
                continue
            if word == "EXPORTS":
                in_exports = True
            elif in_exports:
                names.append(word.split()[0])
    return names


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def dll_exports_and_imports(objdump, dll):
    text = run(objdump, "-p", dll)
    exports, imports, in_table = set(), set(), False
    for line in text.splitlines():
        if "[Ordinal/Name Pointer] Table" in line:
            in_table = True
            continue
        match = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
        if in_table and match:
            exports.add(match.group(1))
        elif in_table and line.strip() == "":
            in_table = False
        dll_name = re.match(r"\s*DLL Name:\s*(\S+)", line)
        if dll_name:
            imports.add(dll_name.group(1))
    return exports, imports


def decorated_symbols(nm, archive):
    """Maps each defined global function name to the byte counts of its stdcall decorations."""
    symbols = {}
    for line in run(nm, "--defined-only", "-g", archive).splitlines():
        parts = line.split()
        if len(parts) != 3 or parts[1] != "T":
            continue
        match = re.fullmatch(r"_([A-Za-z0-9_]+)(?:@(\d+))?", parts[2])
        if match:
            byte_count = int(match.group(2)) if match.group(2) is not None else None
            symbols.setdefault(match.group(1), set()).add(byte_count)
    return symbols


def main():
    parser = argparse.ArgumentParser()
    for option in ("dll", "archive", "catalogue", "deffile", "objdump", "nm"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()

    catalogue, fixed = read_catalogue(args.catalogue)
    declared = read_def(args.deffile)
    exports, imports = dll_exports_and_imports(args.objdump, args.dll)
    symbols = decorated_symbols(args.nm, args.archive)
    problems = []

    for name in declared:
        if name not in catalogue:
            problems.append(f"{name}: in the .def but not in the catalogue")
    if len(set(declared)) != len(declared):
        problems.append("the .def names an export twice")
    if len(fixed) != FIXED_EXPORTS:
        problems.append(f"the catalogue names {len(fixed)} fixed exports, not {FIXED_EXPORTS}")
    if declared[:len(fixed)] != fixed:
        problems.append(f"the .def does not begin with the {len(fixed)} fixed exports in catalogue order")
    for name in sorted(set(declared) - exports):
        problems.append(f"{name}: not exported under its plain name")
    for name in sorted(exports - set(declared)):
        problems.append(f"{name}: exported but not in the .def")
    for name in declared:
        if name not in catalogue:
            continue
        expected = 4 * catalogue[name]
        found = symbols.get(name, set())
        if found != {expected}:
            shown = ", ".join("cdecl" if n is None else f"@{n}" for n in sorted(found, key=str))
            problems.append(f"{name}: expected stdcall @{expected}, compiler produced {shown or 'nothing'}")
    for dll in sorted(imports):
        if TOOLCHAIN_RUNTIMES.match(dll):
            problems.append(f"the DLL needs the toolchain runtime {dll}")

    for problem in problems:
        print("FAIL " + problem)
    print(f"{len(declared)} of {len(catalogue)} catalogue exports in the DLL "
          f"({len(fixed)} fixed, {len(catalogue) - len(fixed)} extensions); "
          f"imports: {', '.join(sorted(imports))}")
    print("export table ok" if not problems else f"export table: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
