#!/usr/bin/env python3
"""The log-code check on a small tree: each kind of fault is found where it
is, and what is right passes."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parent / "check-log-codes.py"

CATALOGUE = """# test catalogue
QN2001I\tVelmor Quintrel Protocol Version
QN7505I\tTLS DH params provisioning failed
QND961E\t...: Error :
QND961E\t[ cd ] path:
QN7845E\t
"""


def run(files):
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for name, text in files.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        catalogue = root / "codes.txt"
        catalogue.write_text(CATALOGUE)
        done = subprocess.run([sys.executable, str(CHECK), "--root", str(root), "--catalogue", str(catalogue)],
                              capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLogCodes(unittest.TestCase):
    def test_listed_texts_in_any_built_form_pass(self):
        status, out = run({"protocol/a.cpp": r'''
            void f() {
                LogInfo(*this, "QN2001I Velmor Quintrel Protocol Version " + version);
                LogError(*this, "QND961E " + path + ": Error : " + status);
                LogError(*this, "QND961E [ cd ] path: " + path + ": Error : " + status);
                LogError(*this, "QN7845E Driver error", what);   // listed without a text
                os << "QN7210W " << transport << " closed";
                os << "QN7210W " << other << " closed (" << why << ")";
                LogError(*this, message);                       // built elsewhere
            }
            // "QN7505W a comment names no code"
        '''})
        self.assertEqual(status, 0, out)

    def test_each_fault_is_named_with_its_place(self):
        status, out = run({
            "protocol/b.cpp": '\n'.join([
                'void g() {',
                '    LogWarning(*this, "QN7505W TCP server could not start connection", e.what());',
                '    LogError(*this, "QND961E " + word + " handling error");',
                '    LogError(*this, "QN2001E Velmor Quintrel Protocol Version");',
                '    LogError(*this, "Timer callback failed", name);',
                '    LogError(*this, std::string("TLS trust file failed") + name);',
                '    LogError(*this, "QN7235E Exception from socket sink in " + what);',
                '    LogError(*self, "QN7235E Exception from connect callback");',
                '}']),
            # Tests and their support may say anything.
            "protocol/b_test.cpp": 'LogError(x, "no code here");',
            "vdevice/testsupport/h.h": 'LogError(x, "QN7505W whatever");',
        })
        self.assertEqual(status, 1, out)
        expected = [
            "protocol/b.cpp:2: \"QN7505W TCP server could not start connection\": the catalogue gives QN7505",
            "protocol/b.cpp:3: \"QND961E ... handling error\": the catalogue gives QND961",
            "protocol/b.cpp:4: \"QN2001E Velmor Quintrel Protocol Version\": the catalogue gives QN2001",
            "protocol/b.cpp:5: log line without a code: \"Timer callback failed\"",
            "protocol/b.cpp:6: log line without a code: \"TLS trust file failed\"",
            "protocol/b.cpp:8: \"QN7235E Exception from connect callback\" and protocol/b.cpp:7:",
        ]
        for line in expected:
            self.assertIn(line, out)
        self.assertEqual(out.count("\n"), len(expected) + 1, out)  # and the count line


if __name__ == "__main__":
    unittest.main()
