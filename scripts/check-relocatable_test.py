#!/usr/bin/env python3
"""The relocatable-build check passes on compiles that name the checkout only
where ccache rewrites it, and fails on a macro, a flag or a unit that names it
elsewhere."""
import json
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("check-relocatable.py")


def run(root: pathlib.Path, command: str, unit: str = "") -> int:
    build = root / "build"
    build.mkdir(exist_ok=True)
    (build / "CMakeCache.txt").write_text(f"CMAKE_HOME_DIRECTORY:INTERNAL={root}\n")
    source = f"{root}/lib/a.cpp"
    (build / "compile_commands.json").write_text(json.dumps([{"directory": str(build), "file": source,
                                                              "command": command.format(root=root, source=source)}]))
    units = build / "lib" / "qntl_units" / "t"
    units.mkdir(parents=True, exist_ok=True)
    (units / "unit_1.cxx").write_text(unit.format(root=root) or '#include "../../../lib/a.cpp"\n')
    return subprocess.run([sys.executable, str(CHECK), str(build)], capture_output=True).returncode


def main() -> int:
    good = "clang++ -I{root}/lib -isystem {root}/third -DNAME=QntlBuildPath::Source(\\\"x\\\") -o lib/a.o -c {source}"
    cases = [
        ("paths ccache rewrites", good, "", 0),
        ("a macro naming the checkout", good + " -DDATA=\\\"{root}/data\\\"", "", 1),
        ("a flag's file in the checkout", good + " -fsanitize-ignorelist={root}/cmake/list.txt", "", 1),
        ("a unit including by absolute path", good, '#include "{root}/lib/a.cpp"\n', 1),
    ]
    failed = 0
    for name, command, unit, expected in cases:
        with tempfile.TemporaryDirectory() as folder:
            status = run(pathlib.Path(folder), command, unit)
        if status != expected:
            print(f"check-relocatable_test: {name}: exit {status}, expected {expected}")
            failed += 1
    print(f"check-relocatable_test: {len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
