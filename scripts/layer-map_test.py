#!/usr/bin/env python3
"""The map check on copies of the layer list and the map: it passes on the
pair as it is and after --write, and fails, saying why, when the list
changed and the map did not, when a folder the list names is missing, or is
the model library's and has no notes, when a side's section is missing and
when an entry says nothing of what it is for."""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = pathlib.Path(__file__).resolve().parent.parent
SCRIPT = REPO / "scripts" / "layer-map.py"
LIST = pathlib.Path("layers.txt")
MAP = pathlib.Path("MAP.md")


def run(root, *args):
    return subprocess.run([sys.executable, str(SCRIPT), "--root", str(root), *args], capture_output=True, text=True)


class LayerMap(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        shutil.copy(REPO / LIST, self.root / LIST)
        shutil.copy(REPO / MAP, self.root / MAP)
        # The folders the list names, empty, and the notes the map links.
        tree = None
        for raw in (REPO / LIST).read_text().splitlines():
            line = raw.split("#", 1)[0].strip()
            if line.startswith("["):
                tree = None if line in ("[trees]", "[protocol side]") else line[1:-1]
            elif line:
                folder = pathlib.Path(tree or "", line.split()[0])
                (self.root / folder).mkdir(parents=True, exist_ok=True)
                if (REPO / folder / "README.md").is_file():
                    shutil.copy(REPO / folder / "README.md", self.root / folder / "README.md")

    def tearDown(self):
        self.tmp.cleanup()

    def edit_list(self, old, new):
        text = (self.root / LIST).read_text()
        self.assertIn(old, text)
        (self.root / LIST).write_text(text.replace(old, new, 1))

    def test_the_copy_passes(self):
        result = run(self.root, "--check")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("is the map of", result.stdout)

    def test_a_change_to_the_list_alone_fails_until_written(self):
        cases = [
            ("a new layer", "\nHash ", "\nPlanted  a layer the map does not show\nHash ",
             "+- `xModel/Model/src/Planted/`: a layer the map does not show"),
            ("a changed line", "FNV-1a and MD5", "FNV-1a, MD5 and a planted hash",
             "+- `xModel/Model/src/Hash/`: FNV-1a, MD5 and a planted hash"),
            ("a layer moved down", "\nCompile                     compile jobs\n", "\n",
             "-- `xModelInterCom/src/Compile/`: compile jobs"),
            ("a protocol layer moved down", "\nmessages ", "\nmessages ",
             "-- `protocol/messages/`: the message classes"),
        ]
        for what, old, new, shown in cases:
            with self.subTest(what):
                kept = (self.root / LIST).read_text()
                (self.root / "xModel/Model/src/Planted").mkdir(exist_ok=True)
                (self.root / "xModel/Model/src/Planted/README.md").write_text("Planted.\n")
                self.edit_list(old, new)
                if what == "a layer moved down":
                    self.edit_list("\nHost ", "\nCompile  compile jobs\nHost ")
                if what == "a protocol layer moved down":
                    moved = next(l for l in kept.splitlines(True) if l.startswith("messages "))
                    self.edit_list(moved, "")
                    self.edit_list("\nengine ", "\n" + moved + "engine ")
                result = run(self.root, "--check")
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(shown, result.stdout)
                self.assertIn("is not the map of", result.stdout)
                self.assertEqual(run(self.root, "--write").returncode, 0)
                self.assertEqual(run(self.root, "--check").returncode, 0)
                (self.root / LIST).write_text(kept)
                self.assertEqual(run(self.root, "--write").returncode, 0)

    def test_a_faulty_list_fails(self):
        cases = [
            ("a missing folder", lambda: shutil.rmtree(self.root / "Ryn/DeviceServices"),
             "names folders that are missing: Ryn/DeviceServices"),
            ("an entry without its line", lambda: self.edit_list("\nHash ", "\nHash\nPlanted "),
             "Hash says nothing of what it is for"),
            ("a folder without notes", lambda: (self.root / "Ryn/DeviceServices/README.md").unlink(),
             "folders without notes (README.md): Ryn/DeviceServices"),
            ("a layer named twice", lambda: self.edit_list("\nHost ", "\nExports  planted\nHost "),
             "xModelInterCom/src names Exports twice"),
            ("a section of no tree", lambda: self.edit_list("[xModelInterCom/src]", "[xModelInterCom/planted]"),
             "sections of no tree: xModelInterCom/planted"),
            ("a missing tree of the protocol side", lambda: shutil.rmtree(self.root / "gatewaysvc"),
             "names folders that are missing: gatewaysvc"),
            ("a tree on both sides", lambda: self.edit_list("\n[trees]\n", "\n[trees]\nvdevice  planted\n"),
             "vdevice is a tree of two sides"),
            ("no protocol side", lambda: self.edit_list("\n[protocol side]\n", "\n[protocol planted]\n"),
             "has no section [protocol side]"),
        ]
        for what, plant, shown in cases:
            with self.subTest(what):
                plant()
                result = run(self.root, "--check")
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(shown, result.stdout)
                self.tearDown()
                self.setUp()


if __name__ == "__main__":
    unittest.main()
