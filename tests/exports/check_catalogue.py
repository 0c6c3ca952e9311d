#!/usr/bin/env python3
"""Checks the lists of exports kept beside the catalogue against it.

catalogue.txt is the one table of the library's exports: their names, order
and argument slots, the 73 fixed ones first and the extensions after them.
Corvane.def must list the same names in the same order (the order fixes the
ordinals); corvane.h must declare the same functions, grouped by topic, the
fixed ones before its Extensions banner and the extensions after it, each with
the catalogue's argument count; and the Python package's DECLARATIONS must declare exactly the same
functions with as many arguments.
"""
import argparse
import re
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing left behind in the source tree
from check_exports import FIXED_EXPORTS, read_catalogue, read_def  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
HEADER_EXTENSIONS_MARK = "==== Extensions"
_COMMENT = re.compile(r"/\*.*?\*/", re.S)
_EXPORT = re.compile(r"CV_API\s+[\w\s\*]+?\s*CV_CALL\s+(?P<name>\w+)\s*\((?P<args>[^)]*)\)\s*;")


def header_exports(text):
    """[(name, argument count)] of the CV_API functions of a piece of the header, in order."""
    exports = []
    for found in _EXPORT.finditer(_COMMENT.sub(" ", text)):
        args = [a for a in found.group("args").split(",") if a.strip() not in ("", "void")]
        exports.append((found.group("name"), len(args)))
    return exports


def read_header(path):
    """The header's fixed exports and its extensions, each [(name, argument count)] in order."""
    text = Path(path).read_text(encoding="utf-8")
    fixed, mark, extensions = text.partition(HEADER_EXTENSIONS_MARK)
    if not mark:
        raise SystemExit(f"FAIL {path} has no '{HEADER_EXTENSIONS_MARK}' banner")
    return header_exports(fixed), header_exports(extensions)


def read_python_declarations(package_dir):
    """name -> argument count of the Python package's DECLARATIONS."""
    sys.path.insert(0, str(package_dir))
    from corvane._native import DECLARATIONS  # pylint: disable=import-outside-toplevel

    return {name: len(args) for name, (_, args) in DECLARATIONS.items()}


def first_difference(expected, found):
    """A short text naming where two ordered name lists part."""
    for index, (want, got) in enumerate(zip(expected, found)):
        if want != got:
            return f"at position {index + 1}: {got} where the catalogue has {want}"
    if len(expected) > len(found):
        return f"{', '.join(expected[len(found):])} missing at the end"
    return f"{', '.join(found[len(expected):])} at the end, not in the catalogue"


def check_def(catalogue, declared):
    names = list(catalogue)
    if declared == names:
        return []
    return [f"Corvane.def differs from the catalogue {first_difference(names, declared)}"]


def check_header(catalogue, fixed, header_fixed, header_extensions):
    problems = []
    extensions = [name for name in catalogue if name not in fixed]
    for part, expected, found in (("fixed exports", fixed, header_fixed),
                                  ("extensions", extensions, header_extensions)):
        names = [name for name, _ in found]
        for name in sorted(set(expected) - set(names)):
            problems.append(f"{name}: not among corvane.h's {part}")
        for name in sorted(set(names) - set(expected)):
            problems.append(f"{name}: among corvane.h's {part}, not the catalogue's")
        if len(set(names)) != len(names):
            problems.append(f"corvane.h declares one of its {part} twice")
    for name, count in header_fixed + header_extensions:
        if name in catalogue and catalogue[name] != count:
            problems.append(f"{name}: {count} arguments in corvane.h, {catalogue[name]} in the catalogue")
    return problems


def check_python(catalogue, declarations):
    problems = []
    for name in catalogue:
        if name not in declarations:
            problems.append(f"{name}: no Python declaration")
        elif declarations[name] != catalogue[name]:
            problems.append(f"{name}: {declarations[name]} arguments in Python, {catalogue[name]} in the catalogue")
    for name in declarations:
        if name not in catalogue:
            problems.append(f"{name}: declared in Python but not in the catalogue")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--catalogue", default=ROOT / "tests" / "exports" / "catalogue.txt")
    parser.add_argument("--deffile", default=ROOT / "src" / "api" / "Corvane.def")
    parser.add_argument("--header", default=ROOT / "include" / "corvane.h")
    parser.add_argument("--python-package", default=ROOT / "bindings" / "python")
    args = parser.parse_args()

    catalogue, fixed = read_catalogue(args.catalogue)
    header_fixed, header_extensions = read_header(args.header)
    problems = []
    if len(fixed) != FIXED_EXPORTS:
        problems.append(f"the catalogue names {len(fixed)} fixed exports, not {FIXED_EXPORTS}")
    problems += check_def(catalogue, read_def(args.deffile))
    problems += check_header(catalogue, fixed, header_fixed, header_extensions)
    problems += check_python(catalogue, read_python_declarations(args.python_package))

    for problem in problems:
        print("FAIL " + problem)
    print(f"catalogue: {len(fixed)} fixed exports, {len(catalogue) - len(fixed)} extensions; "
          + ("Corvane.def, corvane.h and the Python declarations agree" if not problems
             else f"{len(problems)} problem(s)"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
