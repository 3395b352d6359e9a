#!/usr/bin/env python3
"""Fails when a build's cached compiles name the checkout's folder where the
compiler cache cannot rewrite it, so that a clone in another folder would
compile different text and miss the cache.

    check-relocatable.py <build folder>

ccache (with CCACHE_BASEDIR at the checkout) rewrites the checkout's folder
in include paths, the source file and the outputs; anywhere else in a compile
line (a macro's value, a flag's file name) it stays, and so does an absolute
#include in a unit the build writes. Compiles without the cache (the syntax
checks, the precompiled header they share) are not looked at.
"""
import json
import os
import pathlib
import re
import shlex
import sys

# Options whose next argument, or joined value, is a path ccache rewrites.
PATH_OPTIONS = ("-I", "-isystem", "-iquote", "-idirafter", "-include", "-o", "-MF", "-MT", "-MQ", "-c")
UNCACHED = re.compile(r"(_alone\.dir|qntl_check_pch(_asio)?\.dir)/")


def faults(build: pathlib.Path):
    database = json.loads((build / "compile_commands.json").read_text())
    cache = (build / "CMakeCache.txt").read_text()
    root = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", cache, re.M).group(1)
    for entry in database:
        words = shlex.split(entry["command"])
        if any(UNCACHED.search(w) for w in words):
            continue
        previous = ""
        for word in words:
            if root in word:
                joined = any(word.startswith(o) and word[len(o):].startswith(root) for o in PATH_OPTIONS)
                after = previous in PATH_OPTIONS and word.startswith(root)
                source = word == entry["file"]
                if not (joined or after or source):
                    yield f"{entry['file']}: {word}"
            previous = word
    # CMake's own units include their sources by absolute path.
    for unit in build.rglob("Unity/unity_*"):
        if not UNCACHED.search(str(unit)):
            yield f"{unit}: a unit of CMake's own unity build"
    for unit in build.rglob("qntl_units/*/unit_*"):
        if unit.suffix in (".cxx", ".c"):
            for number, line in enumerate(unit.read_text().splitlines(), 1):
                if re.match(r'\s*#\s*include\s*"/', line):
                    yield f"{unit}:{number}: {line.strip()}"


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    build = pathlib.Path(sys.argv[1]).resolve()
    found = list(faults(build))
    for f in found[:50]:
        print(f"check-relocatable: {f}")
    if found:
        print(f"check-relocatable: {len(found)} compile arguments name the checkout's folder in {build.name}; "
              "define paths with qntl_path_definitions (cmake/QntlHelpers.cmake)")
        return 1
    print(f"check-relocatable: every cached compile of {build.name} is the same in any checkout folder")
    return 0


if __name__ == "__main__":
    sys.exit(main())
