#!/usr/bin/env python3
"""Writes the map of the repository (MAP.md) from its layer list
(layers.txt): how each side names things, then the trees of each side
lowest first, each followed by the layers of its trees that have a section
of their own, one line each on what it is for.

  layer-map.py           prints the map
  layer-map.py --write   writes MAP.md
  layer-map.py --check   fails, showing the difference, when MAP.md is not
                         the map of the list, and when a folder it names is
                         missing, or is the model library's and has no
                         notes (README.md)

--root <folder> reads and writes a checkout other than this one."""

import argparse
import difflib
import pathlib
import sys

LIST = pathlib.Path("layers.txt")
MAP = pathlib.Path("MAP.md")

# The sections that list trees, in the order the map shows them, with the
# side each names. Only the model library's folders must keep notes.
SIDES = (("protocol side", "the protocol side", False), ("trees", "the model library", True))

HEAD = """# Map of the repository

The trees of the repository and the layers inside them, lowest first: the
protocol side (the protocol library and the trees built on it) and the model
library, which stands apart from it. A tree or a layer includes only itself
and those listed before it on its side, tests and test support included
(`scripts/check-layers.sh`). Every layer of `protocol/`, `gateway/`,
`xModel/Model/src/` and `xModelInterCom/src/` is a static library that links
the layers before it, and a linker takes the model library's layers in this
order without coming back to one (`scripts/check-link-layers.py`). Every
folder of the model library keeps notes of its units (README.md), which its
line links, as do the other folders that have them; the short words of the
model library's names (DA, PO, OA, sdi, IC, Rsp, ...) are explained in
[the glossary](xModel/GLOSSARY.md).

This page is written from `layers.txt`, the one list the build and the layer
check read: `python3 scripts/layer-map.py --write` writes it anew, and the
test `layer_map` fails when the two differ.
"""

# How each side names things, which the map says once for the whole tree.
NAMING = """## Naming

Each side keeps one style for methods and fields. The protocol side
(`protocol/`, `gateway/`, `gatewaysvc/`, `vdevice/`, `prototest/`) writes
methods and free functions in `PascalCase()` (`LineFramer::Feed`,
`ParseUrl`) and member fields as `_member` (`_lock`, `_pending`); a few
helpers are still written in `camelCase()` (`Message::putString`,
`MacAddress::isEmpty`, `JsonModel::valueForPath`). Its constants keep no
one style: most are `PascalCase` (`DiscoveryPort`, `MaxBlockSize`), some
files write `kName`, and the flags of the JSON store are `ALL_CAPS`
(`FLAG_NSUB`). The model side (`xModel/`, `xModelInterCom/`, `Ryn/`,
`Compiler/`) writes methods and free functions in `camelCase()`
(`setValue`, `binPack`), member fields as `member_` and constants as
`kName` (`kMaxDepth`), but for the parameter flags and the graph property
keys, which are named after the words they stand for (`ParameterFlags.h`,
`GraphPropertyKeys.h`). Where it answers the device message link or a
device's services, it keeps their `PascalCase()` names: the client events
of `IClientEventHandler` (`OnPublish`, `OnSubscribeResponse`) and the
service clients of `Ryn/DeviceServices/` (`VoipDevice::MakeCall`,
`OnGetCallStatusRsp`), which the device abstractions of `Ryn/ZorvaDA/`
override. Both sides name types in `PascalCase`, interfaces with a
leading `I` (`IDevice`, `IDspFramework`), and keep a class in a header
and source pair named after it (`TcpSocket.h`, `TcpSocket.cpp`), its
tests in `<Name>_test.cpp`; the model side keeps the prefixes of its
older names (`DA_`, `PO_`, `C`).

Namespaces: the protocol library declares in `Quintrel`; the model
library in `XModel`, its platform's parts in `zorva`, the RYN bases in
`ryn`, the device service clients in `sdi` and the compile jobs in
`XModelInterCom`. The gateway library and the programs keep the global
namespace, which the gateway's exported C++ names carry; the C interface
of `ZorvaInterComDll` is `extern "C"`.
"""


def read_list(text):
    """The sections of the list in their order: (name, [(folder, what)])."""
    sections = []
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("["):
            if not line.endswith("]") or len(line) < 3:
                raise ValueError("line %d: a section is written [name]" % number)
            sections.append((line[1:-1], []))
            continue
        if not sections:
            raise ValueError("line %d: a layer before the first section" % number)
        folder, _, what = line.partition(" ")
        what = what.strip()
        if not what:
            raise ValueError("line %d: %s says nothing of what it is for" % (number, folder))
        if folder in dict(sections[-1][1]):
            raise ValueError("line %d: %s names %s twice" % (number, sections[-1][0], folder))
        sections[-1][1].append((folder, what))
    return sections


def entry(root, folder, what):
    """One line of the map: the folder, what it is for, and its notes."""
    line = "- `%s/`: %s" % (folder, what)
    notes = pathlib.Path(folder) / "README.md"
    if (root / notes).is_file():
        line += " ([notes](%s))" % notes.as_posix()
    return line


def render(root):
    text = (root / LIST).read_text()
    sections = dict(read_list(text))
    for name, _, _ in SIDES:
        if name not in sections:
            raise ValueError("%s has no section [%s]" % (LIST, name))
    missing = []
    noted = set()
    out = [HEAD, NAMING]
    trees = {}
    for name, side, notes in SIDES:
        for tree, _ in sections[name]:
            if tree in trees:
                raise ValueError("%s: %s is a tree of two sides" % (LIST, tree))
            trees[tree] = notes
    for name, side, notes in SIDES:
        out.append("## The trees of %s\n" % side)
        for tree, what in sections[name]:
            if not (root / tree).is_dir():
                missing.append(tree)
            # A tree with a section of layers has its notes in its layers.
            if notes and tree not in sections:
                noted.add(tree)
            out.append(entry(root, tree, what))
        for tree, _ in sections[name]:
            if tree not in sections:
                continue
            out.append("\n## The layers of `%s/`\n" % tree)
            for layer, what in sections[tree]:
                folder = "%s/%s" % (tree, layer)
                if notes:
                    noted.add(folder)
                if not (root / folder).is_dir():
                    missing.append(folder)
                out.append(entry(root, folder, what))
        out.append("")
    sides = {name for name, _, _ in SIDES}
    unknown = [name for name in sections if name not in sides and name not in trees]
    if unknown:
        raise ValueError("%s: sections of no tree: %s" % (LIST, ", ".join(unknown)))
    if missing:
        raise ValueError("%s names folders that are missing: %s" % (LIST, ", ".join(missing)))
    unnoted = [folder for folder in sorted(noted) if not (root / folder / "README.md").is_file()]
    if unnoted:
        raise ValueError("folders without notes (README.md): %s" % ", ".join(unnoted))
    return "\n".join(out).rstrip("\n") + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parent.parent)
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--write", action="store_true")
    mode.add_argument("--check", action="store_true")
    args = parser.parse_args()
    try:
        text = render(args.root)
    except ValueError as error:
        print("layer-map: %s" % error)
        return 1
    if args.write:
        (args.root / MAP).write_text(text)
    elif args.check:
        path = args.root / MAP
        written = path.read_text() if path.is_file() else ""
        if written != text:
            sys.stdout.writelines(difflib.unified_diff(written.splitlines(True), text.splitlines(True),
                                                       str(MAP), "the map of " + str(LIST)))
            print("layer-map: %s is not the map of %s: run scripts/layer-map.py --write" % (MAP, LIST))
            return 1
        print("layer-map: %s is the map of %s" % (MAP, LIST))
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
