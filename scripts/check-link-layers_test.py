#!/usr/bin/env python3
"""The link-order check on two small layer archives made here: it passes
when the higher layer needs the lower, and fails, naming the symbol, when
the lower needs what only the higher defines."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parent / "check-link-layers.py"


class LinkLayers(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        (self.root / "layers.txt").write_text(
            "[trees]\nxModel/Model/src  the library\n\n[xModel/Model/src]\nLow  below\nHigh  above\n")
        self.build = self.root / "build"
        (self.build / "xModel" / "Model").mkdir(parents=True)

    def tearDown(self):
        self.tmp.cleanup()

    def archive(self, layer, text):
        source = self.root / (layer + ".c")
        source.write_text(text)
        member = self.root / (layer + ".o")
        subprocess.run(["cc", "-c", str(source), "-o", str(member)], check=True)
        subprocess.run(["ar", "qc", str(self.build / "xModel" / "Model" / ("libxmodel_%s.a" % layer)), str(member)],
                       check=True)

    def run_check(self):
        return subprocess.run([sys.executable, str(SCRIPT), str(self.build), str(self.root)], capture_output=True,
                              text=True)

    def test_a_higher_layer_may_need_a_lower_one(self):
        self.archive("Low", "int low_value(void) { return 1; }\n")
        self.archive("High", "int low_value(void);\nint high_value(void) { return low_value() + 1; }\n")
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("2 layer archives link in order", result.stdout)

    def test_a_lower_layer_needing_a_higher_one_fails(self):
        self.archive("Low", "int high_value(void);\nint low_value(void) { return high_value() - 1; }\n")
        self.archive("High", "int high_value(void) { return 2; }\n")
        result = self.run_check()
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("Low needs high_value of High", result.stdout)


if __name__ == "__main__":
    unittest.main()
