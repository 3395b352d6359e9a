#!/usr/bin/env python3
"""Prints, after a test run that failed, why each failed test failed.

  why-failed.py BUILD_DIR [LINES]
  why-failed.py --logs LOG...

CTest prints a failed test's output where the test ended, among thousands
of others, and closes with a list of names alone; a reader who sees only
the end of the run's log then learns what failed but not why. This reads
the run's record (BUILD_DIR/Testing/Temporary/LastTest.log) and prints, for
each test that did not pass, its name, how it ended and the last LINES lines
of its output (default 60); then, last of all, the lines of each that say
what went wrong (a failed assertion and its values, a "FAIL:" line, a
sanitizer's report), so that the reason is at the very end of the log.

With --logs, each LOG is the whole output of one test program (a program
run whole prints it all before): only the lines that say what went wrong
are printed, under the log's name.
"""

import pathlib
import sys


# Words of the lines that say what went wrong: GoogleTest's assertions, the
# scripts' own "FAIL:" lines, the sanitizers' reports.
TELLING = ("Failure", "FAIL", "Expected", "Which is", "Value of", "Actual", "Sanitizer")
# How many such lines of each test the very end repeats.
TELLING_LINES = 12


def failures(text):
    """(name, ending, output lines) for each test of the record that did not pass."""
    found = []
    name, output, ending, in_output = None, [], None, False
    for line in text.splitlines():
        if in_output:
            if line == "<end of output>":
                in_output = False
            else:
                output.append(line)
            continue
        if " Testing: " in line and line.split(" ", 1)[0].count("/") == 1:
            name, output, ending = line.split(" Testing: ", 1)[1], [], None
        elif line == "Output:":
            in_output = True
        elif name is not None and line == "Test Pass Reason:":
            # A case CTest counts as passed for what its output says (a
            # skip), with no "Test Passed." line.
            name = None
        elif name is not None and line.startswith("Test ") and line.endswith("."):
            # "Test Passed.", "Test Failed.", or how CTest saw it end
            # otherwise (a timeout, a crash).
            ending = line
            if ending != "Test Passed.":
                found.append((name, ending, output))
            name = None
    # A test still running when the run was stopped has no ending.
    if name is not None:
        found.append((name, "no ending recorded", output))
    return found


def said(name, ending, output):
    """The lines of one failed test's output that say what went wrong."""
    telling = [line for line in output if any(word in line for word in TELLING)]
    print(f"why-failed: {name} ({ending}) said:")
    for line in telling[:TELLING_LINES] or ["(no line that names a failure; see its output above)"]:
        print(f"  {line}")


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--logs":
        for log in sys.argv[2:]:
            path = pathlib.Path(log)
            try:
                output = path.read_text(errors="replace").splitlines()
            except OSError as error:
                print(f"why-failed: {path.name}: unreadable: {error}")
                continue
            said(path.name, "failed", output)
        return 0
    if len(sys.argv) not in (2, 3) or sys.argv[1].startswith("--"):
        print(__doc__, file=sys.stderr)
        return 2
    record = pathlib.Path(sys.argv[1]) / "Testing" / "Temporary" / "LastTest.log"
    lines = int(sys.argv[2]) if len(sys.argv) == 3 else 60
    try:
        text = record.read_text(errors="replace")
    except OSError as error:
        print(f"why-failed: no record of the run: {error}")
        return 1
    found = failures(text)
    for name, ending, output in found:
        # The first line of dashes CTest writes under "Output:" is no output.
        if output and set(output[0]) == {"-"}:
            output = output[1:]
        print(f"why-failed: {name}: {ending} Its output's last {min(lines, len(output))} of {len(output)} lines:")
        for line in output[-lines:]:
            print(f"  {line}")
    for name, ending, output in found:
        said(name, ending, output)
    print(f"why-failed: {len(found)} failed test(s) in {record}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
