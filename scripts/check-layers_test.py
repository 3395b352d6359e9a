#!/usr/bin/env python3
"""The layer check on copies of the model library: it passes on the tree as
it is, and fails, naming the line, on an include that reaches a higher layer
from library code, from a test, from test support and from a folder nested
in a layer; a folder left out of the declared order fails too."""

import pathlib
import shutil
import subprocess
import tempfile
import unittest

REPO = pathlib.Path(__file__).resolve().parent.parent
SCRIPT = REPO / "scripts" / "check-layers.sh"
MODEL = pathlib.Path("xModel") / "Model"
LIST = pathlib.Path("layers.txt")


def run(root):
    return subprocess.run(["bash", str(root / "scripts" / "check-layers.sh")], capture_output=True, text=True)


class ModelLayers(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        (self.root / "scripts").mkdir()
        shutil.copy(SCRIPT, self.root / "scripts" / "check-layers.sh")
        shutil.copytree(REPO / MODEL / "src", self.root / MODEL / "src")
        shutil.copy(REPO / LIST, self.root / LIST)
        self.src = self.root / MODEL / "src"

    def tearDown(self):
        self.tmp.cleanup()

    def plant(self, name, text):
        path = self.src / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

    def test_the_tree_passes(self):
        result = run(self.root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("no upward includes in the model library", result.stdout)

    def test_an_upward_include_fails_wherever_it_is(self):
        cases = [
            ("Values/Planted.cpp", "Values", "Structure/Object/ModelObject.h"),
            ("Laws/Planted_test.cpp", "Laws", "Presets/PresetsPO.h"),
            ("Stream/testsupport/Planted.h", "Stream", "Console/Console.h"),
            ("Structure/XMLParserClasses/Planted.cpp", "Structure/XMLParserClasses", "Composition/BuiltInClasses.h"),
        ]
        for name, own, target in cases:
            with self.subTest(name=name):
                self.plant(name, '#include "Types/Export.h"\n  #  include "%s"\n' % target)
                result = run(self.root)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn('%s:2: includes "%s"' % (name, target), result.stdout)
                self.assertIn("is above %s" % own, result.stdout)
                (self.src / name).unlink()
        self.assertEqual(run(self.root).returncode, 0)

    def test_a_nested_layer_is_a_layer_of_its_own(self):
        # The design reader stands above the object model that holds its
        # folder: the object model may not include it.
        target = "Structure/XMLParserClasses/DesignParser.h"
        self.plant("Structure/Planted.cpp", '#include "%s"\n' % target)
        result = run(self.root)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn('Structure/Planted.cpp:1: includes "%s": layer Structure/XMLParserClasses is above Structure'
                      % target, result.stdout)
        (self.src / "Structure" / "Planted.cpp").unlink()
        # Listed below the object model instead, the reader's includes of it
        # are upward: the order is the list's, not the folders' nesting.
        layers = self.root / LIST
        text = layers.read_text()
        line = next(l for l in text.splitlines(True) if l.startswith("Structure/XMLParserClasses "))
        text = text.replace(line, "", 1)
        self.assertIn("\nStructure ", text)
        layers.write_text(text.replace("\nStructure ", "\n" + line + "Structure ", 1))
        result = run(self.root)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("layer Structure is above Structure/XMLParserClasses", result.stdout)

    def test_a_folder_outside_the_order_fails(self):
        self.plant("Stray/Stray.cpp", '#include "Types/Export.h"\n')
        result = run(self.root)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("Stray/Stray.cpp: its folder is not in the order", result.stdout)

    def test_a_lower_tree_may_not_include_a_higher_one(self):
        self.plant("Types/Planted.h", '#include "Compiler/Core/CompilerCore.h"\n')
        result = run(self.root)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("include Compiler/Core, which stands above xModel/Model/src", result.stdout)

    def test_an_include_path_naming_two_folders_fails(self):
        # A folder of the same name under a second include root makes the
        # model library's includes of that folder name two things.
        cases = [
            ("Types/Planted.h", '"Types/Export.h" names a folder in each of: xModel/Model/src .'),
            ("Compiler/Planted/Planted.h", '"Compiler/Planted/Planted.h" names a folder in each of: xModel/Model/src .'),
            ("xModelInterCom/src/Link/Planted.h", '"Link/ICMessage.h" names a folder in each of: xModel/Model/src xModelInterCom/src'),
        ]
        for planted, expected in cases:
            with self.subTest(planted=planted):
                if planted.startswith("Compiler/"):
                    self.plant(planted, "#pragma once\n")
                    self.plant("Presets/Planted.cpp", '#include "%s"\n' % planted)
                at_root = self.root / planted
                at_root.parent.mkdir(parents=True, exist_ok=True)
                at_root.write_text("#pragma once\n")
                result = run(self.root)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(expected, result.stdout)
                shutil.rmtree(self.root / planted.split("/")[0])
                if planted.startswith("Compiler/"):
                    shutil.rmtree(self.src / "Compiler")
                    (self.src / "Presets" / "Planted.cpp").unlink()
        self.assertEqual(run(self.root).returncode, 0)



class TreeCopies(unittest.TestCase):
    """A copy of the script and of the trees a case names in TREES."""

    TREES = ()

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        (self.root / "scripts").mkdir()
        shutil.copy(SCRIPT, self.root / "scripts" / "check-layers.sh")
        for tree in self.TREES:
            shutil.copytree(REPO / tree, self.root / tree, ignore=shutil.ignore_patterns("build*"))
        shutil.copy(REPO / LIST, self.root / LIST)

    def tearDown(self):
        self.tmp.cleanup()

    def move_first(self, section, entry):
        """Moves the line of entry to the top of its section of the list."""
        lines = (self.root / LIST).read_text().splitlines(True)
        moved = next(i for i, line in enumerate(lines) if line.split()[:1] == [entry])
        line = lines.pop(moved)
        lines.insert(lines.index("[%s]\n" % section) + 1, line)
        (self.root / LIST).write_text("".join(lines))

    def assert_each_change_fails(self, cases):
        """Each (what, change, message): the check fails after the change
        with the message; the list is put back after each."""
        kept = (self.root / LIST).read_text()
        for what, change, message in cases:
            with self.subTest(what):
                change()
                result = run(self.root)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(message, result.stdout)
                (self.root / LIST).write_text(kept)
        self.assertEqual(run(self.root).returncode, 0)


class NestedTrees(TreeCopies):
    """A tree inside another keeps its own place in the order: a folder of
    Compiler/ZorvaPlatform listed as a tree of its own, lowest of the trees
    after the model library, stands below the device-abstraction family,
    which stands below the rest of Compiler/ZorvaPlatform."""

    DECLARATIONS = pathlib.Path("Compiler") / "ZorvaPlatform" / "Declarations"
    TREES = ("Ryn", "Compiler/ZorvaPlatform")

    def setUp(self):
        super().setUp()
        lines = (self.root / LIST).read_text().splitlines(True)
        after = next(i for i, line in enumerate(lines) if line.split()[:1] == ["xModel/Model/src"])
        lines.insert(after + 1, "%s  a tree inside another\n" % self.DECLARATIONS.as_posix())
        (self.root / LIST).write_text("".join(lines))

    def plant(self, name, text):
        path = self.root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

    def test_the_family_may_include_the_nested_tree(self):
        self.plant("Ryn/ZorvaDA/Planted.cpp",
                   '#include "%s/DA_KelZorvaAecInterface.h"\n' % self.DECLARATIONS.as_posix())
        self.plant("Compiler/ZorvaPlatform/Planted.cpp",
                   '#include "%s/DA_KelZorvaVoipInterface.h"\n#include "Ryn/ZorvaDA/Planted.h"\n'
                   % self.DECLARATIONS.as_posix())
        result = run(self.root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("the model library's trees include only trees below them", result.stdout)

    def test_reaching_up_across_the_nesting_fails(self):
        cases = [
            (self.DECLARATIONS / "Planted.cpp", "Ryn/ZorvaDA/DA_KelZorvaGate.h",
             "include Ryn/ZorvaDA, which stands above %s" % self.DECLARATIONS.as_posix()),
            (self.DECLARATIONS / "Planted.h", "Compiler/ZorvaPlatform/Compiler.h",
             "include Compiler/ZorvaPlatform, which stands above %s" % self.DECLARATIONS.as_posix()),
            (pathlib.Path("Ryn/ZorvaDA/Planted.cpp"), "Compiler/ZorvaPlatform/Compiler.h",
             "include Compiler/ZorvaPlatform, which stands above Ryn/ZorvaDA"),
        ]
        for name, target, message in cases:
            with self.subTest(name=str(name), target=target):
                self.plant(name, '#include "Types/Export.h"\n#include "%s"\n' % target)
                result = run(self.root)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn('%s:2:#include "%s"' % (name.as_posix(), target), result.stdout)
                self.assertIn(message, result.stdout)
                (self.root / name).unlink()
        self.assertEqual(run(self.root).returncode, 0)


class OrderFromTheList(TreeCopies):
    """The check takes the order of the C interface's layers and of the
    trees from the layer list, and fails without it."""

    TREES = ("Compiler", "xModelInterCom/src")

    def test_the_list_as_it_is_passes(self):
        result = run(self.root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_changed_order_or_no_list_fails(self):
        cases = [
            ("exports lowest", lambda: self.move_first("xModelInterCom/src", "Exports"),
             "is above Exports"),
            ("the C interface the lowest tree", lambda: self.move_first("trees", "xModelInterCom/src"),
             "which stands above xModelInterCom/src"),
            ("no list", lambda: (self.root / LIST).unlink(),
             "layers.txt is missing"),
        ]
        self.assert_each_change_fails(cases)


class ProtocolSide(TreeCopies):
    """The protocol side takes its trees' order and the layers of the
    protocol and gateway libraries from the list: a tree may not reach a
    tree listed after it, by its path or by one of its layer folders, nor a
    bare header name of one, nor a tree of the model library (nor the model
    library one of it), and a changed order fails where the includes now
    climb."""

    TREES = ("protocol", "vdevice", "prototest", "gateway", "gatewaysvc")

    def test_the_trees_pass(self):
        result = run(self.root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for tree in self.TREES:
            self.assertIn("no upward includes in %s" % tree, result.stdout)

    def test_a_reach_up_fails(self):
        cases = [
            ("protocol/transport/Planted.cpp", '#include "core/GatewayStrand.h"\n',
             'includes "core/GatewayStrand.h": protocol stands below gateway'),
            ("protocol/messages/Planted_test.cpp", '#include "vdevice/testsupport/QntldevNode.h"\n',
             "protocol stands below vdevice"),
            ("vdevice/Planted.cpp", '#include "gatewaysvc/testsupport/ServiceFolder.h"\n',
             "vdevice stands below gatewaysvc"),
            ("prototest/Planted.cpp", '#include "handlers/GetSet.h"\n', "prototest stands below gateway"),
            ("gateway/core/Planted.cpp", '#include "entry/GatewayEntry.h"\n', "layer entry is above core"),
            ("vdevice/Planted.cpp", '#include "JsonText.h"\n', "include JsonText.h of prototest"),
            ("gateway/handlers/Planted.cpp", '#include "DeviceModel.h"\n', "include DeviceModel.h of gatewaysvc"),
            # The model library stands apart from the protocol side.
            ("vdevice/Planted.cpp", '#include "Ryn/RynDACommon/XtpTransport.h"\n',
             "include a tree of the other side"),
            ("xModel/Model/src/Types/Planted.h", '#include "protocol/messages/Message.h"\n',
             "include a tree of the other side"),
        ]
        for name, text, message in cases:
            with self.subTest(name=name, text=text):
                (self.root / name).parent.mkdir(parents=True, exist_ok=True)
                (self.root / name).write_text(text)
                result = run(self.root)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(message, result.stdout)
                (self.root / name).unlink()
        self.assertEqual(run(self.root).returncode, 0)

    def test_the_order_is_the_lists(self):
        cases = [
            ("the engine lowest", lambda: self.move_first("protocol", "engine"), "is above engine"),
            ("the library entry lowest", lambda: self.move_first("gateway", "entry"), "is above entry"),
            ("the gateway below the protocol library", lambda: self.move_first("protocol side", "gateway"),
             "gateway stands below protocol"),
            ("vdevice the lowest tree", lambda: self.move_first("protocol side", "vdevice"),
             "vdevice stands below protocol"),
            ("no gateway layers", lambda: self.replace("\n[gateway]\n", "\n[planted]\n"),
             "declares no layers of gateway"),
            ("no protocol side", lambda: self.replace("\n[protocol side]\n", "\n[planted]\n"),
             "declares no trees of the protocol side"),
        ]
        self.assert_each_change_fails(cases)

    def replace(self, old, new):
        text = (self.root / LIST).read_text()
        self.assertIn(old, text)
        (self.root / LIST).write_text(text.replace(old, new, 1))


class CompilerCore(TreeCopies):
    """Compiler/Core includes only the model library below it, and LEMON only
    in its C++17 units."""

    TREES = ("Compiler", "xModelInterCom/src")

    def setUp(self):
        super().setUp()
        self.core = self.root / "Compiler" / "Core"

    def test_the_tree_passes(self):
        result = run(self.root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Compiler/Core includes no C interface header", result.stdout)

    def test_a_reach_up_or_a_misplaced_lemon_include_fails(self):
        cases = [
            ("Planted.cpp", '#include "Compiler/Ryn/Planted.h"\n', "stands above Compiler/Core"),
            ("Planted.h", '#include "DeviceLink/ICDevice.h"\n', "of xModelInterCom, which stands above Compiler/Core"),
            ("Planted.cpp", "#include <lemon/list_graph.h>\n", "includes LEMON outside a C++17 unit"),
            ("Planted_test.cpp", "  #  include <lemon/dfs.h>\n", "includes LEMON outside a C++17 unit"),
        ]
        for name, text, message in cases:
            with self.subTest(name=name, text=text):
                (self.core / name).write_text(text)
                result = run(self.root)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(message, result.stdout)
                (self.core / name).unlink()
        (self.core / "Planted_lemon.cpp").write_text("#include <lemon/list_graph.h>\n")
        self.assertEqual(run(self.root).returncode, 0)


if __name__ == "__main__":
    unittest.main()
