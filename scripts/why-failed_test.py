#!/usr/bin/env python3
"""The failure summary on a small CTest record: it prints the end of each
failed or timed-out test's output and nothing of a passed one's, then each
one's failure lines last; a whole program's log gives its failure lines;
and it says so when there is no record."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parent / "why-failed.py"


def entry(number, name, output, ending):
    lines = "\n".join(output)
    return (f"{number}/3 Testing: {name}\n{number}/3 Test: {name}\nCommand: \"/b/{name}\"\nDirectory: /b\n"
            f"\"{name}\" start time: Jan 01 05:00 UTC\nOutput:\n"
            "----------------------------------------------------------\n"
            f"{lines}\n<end of output>\nTest time =   0.10 sec\n"
            "----------------------------------------------------------\n"
            f"{ending}\n\"{name}\" end time: Jan 01 05:00 UTC\n"
            "----------------------------------------------------------\n\n")


class CtestFailures(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.build = pathlib.Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def run_on(self, record, *arguments):
        if record is not None:
            folder = self.build / "Testing" / "Temporary"
            folder.mkdir(parents=True, exist_ok=True)
            (folder / "LastTest.log").write_text(record)
        return subprocess.run([sys.executable, str(SCRIPT), str(self.build), *arguments], capture_output=True,
                              text=True)

    def test_the_ends_of_failed_outputs_are_printed(self):
        record = ("Start testing: Jan 01 05:00 UTC\n"
                  "----------------------------------------------------------\n"
                  + entry(1, "Good.Case", ["all fine", "[  PASSED  ] 1 test."], "Test Passed.")
                  + entry(2, "run_script", [f"line {i}" for i in range(1, 11)] + ["FAIL: the device did not come up"],
                          "Test Failed.")
                  + entry(3, "Slow.Case", ["still waiting"], "Test Timeout.")
                  # A skipped case, last: CTest counts it as passed and gives its reason.
                  + entry(4, "Skipped.Case", ["[  SKIPPED ] Skipped.Case"],
                          "Test Pass Reason:\nSkip regular expression found in output. Regex=[\\[  SKIPPED \\]]"))
        result = self.run_on(record, "5")
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout
        self.assertIn("run_script: Test Failed. Its output's last 5 of 11 lines:", out)
        self.assertIn("  FAIL: the device did not come up", out)
        self.assertIn("  line 7", out)
        self.assertNotIn("line 6\n", out)
        self.assertIn("Slow.Case: Test Timeout.", out)
        self.assertIn("  still waiting", out)
        self.assertNotIn("all fine", out)
        self.assertNotIn("Good.Case", out)
        self.assertNotIn("Skipped.Case", out)
        self.assertIn("2 failed test(s)", out)
        # Last of all, what each failure said.
        tail = out[out.index("run_script (Test Failed.) said:"):]
        self.assertIn("  FAIL: the device did not come up", tail)
        self.assertNotIn("line 9", tail)
        self.assertIn("Slow.Case (Test Timeout.) said:\n  (no line that names a failure", tail)

    def test_whole_program_logs_give_their_failure_lines(self):
        log = self.build / "qcvgtwy_entry_tests.log"
        log.write_text("[ RUN      ] A.B\nnoise\na_test.cpp:12: Failure\nExpected: true\n[  FAILED  ] A.B\n")
        result = subprocess.run([sys.executable, str(SCRIPT), "--logs", str(log)], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "why-failed: qcvgtwy_entry_tests.log (failed) said:\n"
                                        "  a_test.cpp:12: Failure\n  Expected: true\n  [  FAILED  ] A.B\n")

    def test_a_missing_record_is_said(self):
        result = self.run_on(None)
        self.assertEqual(result.returncode, 1)
        self.assertIn("no record of the run", result.stdout)


if __name__ == "__main__":
    unittest.main()
