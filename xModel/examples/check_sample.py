#!/usr/bin/env python3
"""Checks of the model library's sample.

    check_sample.py run <xmodel_sample> <sample folder> <package checker>
        Runs the program on the sample in a temporary folder of its own and
        checks what it leaves: its printed figures, the deployment package's
        blocks (read with the sqlite3 program), every processing object of
        the design placed on exactly one DSP, each DSP's usage within its
        capacity, the library's event log in the working folder; then the
        package checker (xintercom_package_check) prices each DSP's objects
        again against its capacity and checks run order, delays and ids.

    check_sample.py readme <README.md> <sample_host.c>
        The README shows the program whole, in the C block that follows the
        line "<!-- xmodel_sample: xModel/examples/sample_host.c -->": the two
        must be the same text.

Exit status 0 when every check holds; each failed check prints one line.
"""

import json
import os
import subprocess
import sys
import tempfile

# The blocks of a deployment package, in the order they are written.
PACKAGE_BLOCKS = [
    "/DesignFile", "/PlatformFile", "/deviceTypes", "/Router", "/Config/SampleRate", "/Latency", "/srt",
    "/meteringPoints", "/outputGraph", "/deviceIdMap", "/InitialPresetFile",
]

# The design's processing objects (its sources and sinks are the I/O
# device's, not objects a DSP runs).
DESIGN_OBJECTS = ["Comp1", "Comp2", "Mix", "Volume", "Comp3", "LobbyVolume"]

README_MARKER = "<!-- xmodel_sample: xModel/examples/sample_host.c -->"


class Checks:
    def __init__(self):
        self.failed = 0

    def expect(self, condition, text):
        if not condition:
            print("check failed: " + text)
            self.failed += 1
        return condition


def sqlite(package, query):
    return subprocess.run(["sqlite3", package, query], check=True, capture_output=True, text=True).stdout


def block(package, name):
    return sqlite(package, "SELECT CAST(Data AS TEXT) FROM Blocks WHERE Name = '%s'" % name)


def printed(stdout):
    """The program's "label: value" lines, and its statistics document."""
    label = "statistics: "
    at = stdout.find(label)
    if at < 0:
        return {}, None
    statistics, end = json.JSONDecoder().raw_decode(stdout, at + len(label))
    rest = stdout[:at] + stdout[end:]
    return dict(line.split(": ", 1) for line in rest.splitlines() if ": " in line), statistics


def run(program, sample, checker):
    checks = Checks()
    program, sample, checker = (os.path.abspath(p) for p in (program, sample, checker))
    with tempfile.TemporaryDirectory(prefix="xmodel-sample-") as folder:
        done = subprocess.run([program, sample], cwd=folder, capture_output=True, text=True,
                              timeout=600)
        if not checks.expect(done.returncode == 0, "the program exited with %d: %s" % (done.returncode, done.stderr)):
            return checks.failed
        lines, statistics = printed(done.stdout)
        checks.expect(statistics is not None and statistics.get("Compile status") == "Completed",
                      "the statistics are %r" % statistics)
        checks.expect(lines.get("Level") == "-12", "Level reads back %r, not -12" % lines.get("Level"))

        package = os.path.join(folder, "room.db")
        names = sqlite(package, "SELECT Name FROM Blocks ORDER BY rowid").split()
        checks.expect(names == PACKAGE_BLOCKS, "the package's blocks are %s" % names)
        checks.expect(os.path.isfile(os.path.join(folder, "storage", "EventLog.db")),
                      "no storage/EventLog.db in the working folder")

        # Every processing object runs on one DSP, once; the design takes
        # both of the platform's DSPs.
        srt = json.loads(block(package, "/srt"))["value0"]
        placed = {}
        for dsp in srt["DSPs"]:
            for entry in dsp["Objects"]:
                leaf = entry["InstanceName"].split("/")[-1]
                placed.setdefault(leaf, []).append(dsp["ConfigName"])
        for name in DESIGN_OBJECTS:
            checks.expect(len(placed.get(name, [])) == 1, "%s is placed on %s" % (name, placed.get(name, [])))
        used = {dsp for name in DESIGN_OBJECTS for dsp in placed.get(name, [])}
        checks.expect(len(used) == 2, "the objects run on %s" % sorted(used))

        # The usage of each DSP is its cost against its capacity, in percent:
        # each DSP that runs objects uses some of it, and none more than all.
        per_dsp = [float(v) for v in lines["DSP usage per DSP, percent"].split()]
        platform = json.loads(block(package, "/PlatformFile"))
        dsps = [d["Instance Name"] for d in platform["Platform"]["Devices"] if d["Type"] == "dsp"]
        checks.expect(len(per_dsp) == len(dsps), "%d usage figures for %d DSPs" % (len(per_dsp), len(dsps)))
        for name, percent in zip(dsps, per_dsp):
            checks.expect(0.0 <= percent <= 100.0, "%s is used %s percent" % (name, percent))
        checks.expect(set(statistics["DSP resource usage"]) == set(dsps) | {"All"},
                      "the statistics' usage names %s" % sorted(statistics["DSP resource usage"]))
        for name, percent in zip(dsps, per_dsp):
            checks.expect((percent > 0.0) == (name in used), "%s is used %s percent" % (name, percent))
        overall = float(lines["DSP usage, percent of all DSPs"])
        checks.expect(0.0 < overall <= max(per_dsp), "overall usage %s percent, per DSP %s" % (overall, per_dsp))
        latency = int(lines["latency, samples"])
        checks.expect(latency == int(block(package, "/Latency")),
                      "latency %d against the package's %s" % (latency, block(package, "/Latency").strip()))
        priced = subprocess.run([checker, package], capture_output=True, text=True, timeout=600)
        checks.expect(priced.returncode == 0, "the package checker found: " + priced.stderr)
    return checks.failed


def readme(readme_path, source_path):
    checks = Checks()
    with open(readme_path, encoding="utf-8") as f:
        text = f.read()
    with open(source_path, encoding="utf-8") as f:
        source = f.read()
    at = text.find(README_MARKER)
    if not checks.expect(at >= 0, "the README has no line " + README_MARKER):
        return checks.failed
    rest = text[at + len(README_MARKER):]
    opening = "\n\n```c\n"
    end = rest.find("\n```\n", len(opening))
    if checks.expect(rest.startswith(opening) and end >= 0, "no C block follows " + README_MARKER):
        checks.expect(rest[len(opening):end + 1] == source, "the README's program differs from " + source_path)
    return checks.failed


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "run":
        return 1 if run(sys.argv[2], sys.argv[3], sys.argv[4]) else 0
    if len(sys.argv) == 4 and sys.argv[1] == "readme":
        return 1 if readme(sys.argv[2], sys.argv[3]) else 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
