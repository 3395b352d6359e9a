#!/usr/bin/env python3
"""Checks the repository's notes: the README and every folder's README.md
hold no line longer than 1,500 characters, so that each reads in a diff and
in an editor; a longer entry is written as a list.

    check-readme.py [--root <folder>] [--limit <characters>]

Passes quietly but for one line of what it read; fails naming each file and
line over the limit with its length."""

import argparse
import pathlib
import sys

LIMIT = 1500


def notes(root):
    """The README of the root and of every folder below it, build folders and
    hidden ones left out."""
    found = []
    for path in sorted(root.rglob("README.md")):
        parts = path.relative_to(root).parts[:-1]
        if any(part.startswith(".") or part.startswith("build") for part in parts):
            continue
        found.append(path)
    return found


def long_lines(path, limit):
    with path.open(encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            length = len(line.rstrip("\n"))
            if length > limit:
                yield number, length


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parent.parent)
    parser.add_argument("--limit", type=int, default=LIMIT)
    args = parser.parse_args()
    files = notes(args.root)
    if not files:
        print("check-readme: no README.md under %s" % args.root, file=sys.stderr)
        return 1
    failed = False
    for path in files:
        for number, length in long_lines(path, args.limit):
            print("check-readme: %s:%d: %d characters, more than %d: write it as a list"
                  % (path.relative_to(args.root), number, length, args.limit))
            failed = True
    if failed:
        return 1
    print("check-readme: %d notes, no line over %d characters" % (len(files), args.limit))
    return 0


if __name__ == "__main__":
    sys.exit(main())
