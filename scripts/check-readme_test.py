#!/usr/bin/env python3
"""The notes check on a small tree: it passes on short lines, a line of the
limit's length and a build folder's long README; it fails on a longer line
of the root's README or of a folder's, naming file, line and length."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parent / "check-readme.py"


def run(root):
    return subprocess.run([sys.executable, str(SCRIPT), "--root", str(root)], capture_output=True, text=True)


class CheckReadme(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        (self.root / "README.md").write_text("# Notes\n\n- a short entry\n" + "x" * 1500 + "\n")
        (self.root / "lib").mkdir()
        (self.root / "lib" / "README.md").write_text("The library.\n")
        # A build folder's copies are no notes of the repository.
        (self.root / "build-test" / "dep").mkdir(parents=True)
        (self.root / "build-test" / "dep" / "README.md").write_text("y" * 4000 + "\n")

    def tearDown(self):
        self.tmp.cleanup()

    def test_short_lines_pass(self):
        result = run(self.root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("2 notes, no line over 1500 characters", result.stdout)

    def test_a_line_over_the_limit_fails_with_its_place(self):
        cases = [
            ("README.md", "# Notes\n" + "z" * 1501 + "\n", "README.md:2: 1501 characters"),
            ("lib/README.md", "The library.\n\n- " + "w" * 3496 + "\n", "lib/README.md:3: 3498 characters"),
        ]
        for name, text, said in cases:
            with self.subTest(name=name):
                path = self.root / name
                kept = path.read_text()
                path.write_text(text)
                result = run(self.root)
                path.write_text(kept)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(said, result.stdout)


if __name__ == "__main__":
    unittest.main()
