#!/usr/bin/env python3
"""Fails when a layer of the model library needs a symbol that only a layer
above it defines: the layers' archives must link in their order, the top
one first, with no linker coming back to one (the include check cannot see
a declaration in a low layer whose definition stands in a high one).

  check-link-layers.py <build folder> [<checkout>]

The order is the section xModel/Model/src of layers.txt; the archives
are <build>/xModel/Model/libxmodel_<layer>.a ("/" of a nested layer written
"_"). A layer with no archive (no library sources) is passed over."""

import concurrent.futures
import pathlib
import subprocess
import sys


def layers(checkout):
    found, inside = [], False
    for raw in (checkout / "layers.txt").read_text().splitlines():
        line = raw.split("#", 1)[0].strip()
        if line.startswith("["):
            inside = line == "[xModel/Model/src]"
        elif inside and line:
            found.append(line.split()[0])
    return found


def symbols(archive):
    """The external symbols of the archive, as nm lists them: (name, kind)."""
    out = subprocess.run(["nm", "-P", "-g", str(archive)], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        # Member headers ("lib.a[x.o]:") carry no symbol.
        if len(parts) >= 2 and not parts[0].endswith(":"):
            names.add((parts[0], parts[1]))
    return names


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    build = pathlib.Path(sys.argv[1])
    checkout = pathlib.Path(sys.argv[2]) if len(sys.argv) == 3 else pathlib.Path(__file__).resolve().parent.parent
    order = [(name, build / "xModel" / "Model" / ("libxmodel_%s.a" % name.replace("/", "_"))) for name in layers(checkout)]
    order = [(name, archive) for name, archive in order if archive.is_file()]
    if not order:
        print("check-link-layers: no layer archive in %s" % build)
        return 1
    # The lowest layer that defines each symbol, and what each layer needs.
    rank = {}
    needs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        listed = list(pool.map(symbols, [archive for _, archive in order]))
    for i, found in enumerate(listed):
        for symbol, kind in found:
            if kind not in ("U", "w", "v"):
                rank.setdefault(symbol, i)
        needs.append({symbol for symbol, kind in found if kind == "U"})
    upward = []
    for i, wanted in enumerate(needs):
        for symbol in sorted(wanted):
            j = rank.get(symbol)
            if j is not None and j > i:
                upward.append("%s needs %s of %s" % (order[i][0], symbol, order[j][0]))
    for line in upward[:20]:
        print("check-link-layers: " + line)
    if upward:
        print("check-link-layers: %d symbols that only a higher layer defines" % len(upward))
        return 1
    print("check-link-layers: the model library's %d layer archives link in order" % len(order))
    return 0


if __name__ == "__main__":
    sys.exit(main())
