#!/usr/bin/env python3
"""The include-direction check on small trees made for each case: a tree that
keeps the rule passes, and each kind of wrong include makes it fail."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_includes.py")

# Bottom up: strings <- state (public) <- protocol, which alone links the
# generated settings header, privately.
MAP = """\
component|qor_settings|||
component|qor_strings|runtime/strings||
component|qor_state|state|qor_strings,qor_expat|
component|qor_protocol|protocol|qor_state|qor_settings
header|QorBuildSettings.h|qor_settings
"""

TREE = {
    "runtime/strings/Text.h": "#pragma once\n",
    "runtime/strings/Text.cpp": '#include "runtime/strings/Text.h"\n#include <vector>\n',
    "state/Store.h": '#pragma once\n#include "runtime/strings/Text.h"\n',
    "state/Store.cpp": '#include "state/Store.h"\n#include "StoreParts.h"\n',
    "state/StoreParts.h": "#pragma once\n",
    # Sees strings through state's public dependency.
    "protocol/Query.cpp": '#include "state/Store.h"\n#include "runtime/strings/Text.h"\n#include "QorBuildSettings.h"\n',
    # Outside the library: never checked.
    "tests/state/StoreTest.cpp": '#include "protocol/Query.h"\n',
}


def make_tree(root, files, component_map):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
    map_path = os.path.join(root, "component-deps.txt")
    with open(map_path, "w", encoding="utf-8") as out:
        out.write(component_map)
    return map_path


def run_checker(files, component_map=MAP):
    with tempfile.TemporaryDirectory() as root:
        tree = os.path.join(root, "src")
        map_path = make_tree(tree, files, component_map)
        done = subprocess.run([sys.executable, CHECKER, map_path, tree], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckIncludes(unittest.TestCase):
    def test_a_tree_that_keeps_the_rule_passes(self):
        code, output = run_checker(TREE)
        self.assertEqual((code, output), (0, ""))

    def test_a_folder_the_build_leaves_out_is_not_checked(self):
        tree = {**TREE, "server/ingest/Decode.cpp": '#include "server/ingest/Decode.h"\n#include "state/Store.h"\n',
                "server/ingest/Decode.h": "#pragma once\n"}
        code, output = run_checker(tree, MAP + "absent|server\n")
        self.assertEqual((code, output), (0, ""))

    def test_each_wrong_include_is_reported_and_fails(self):
        cases = [
            ("a runtime folder includes a higher folder",
             {"runtime/strings/Text.cpp": '#include "runtime/strings/Text.h"\n#include "state/Store.h"\n'},
             MAP,
             "runtime/strings/Text.cpp:2: includes state/Store.h (qor_state), "
             "which runtime/strings (qor_strings) does not link"),
            ("a private dependency is not passed on",
             {"state/Store.cpp": '#include "QorBuildSettings.h"\n'},
             MAP,
             "state/Store.cpp:1: includes QorBuildSettings.h, generated for qor_settings"),
            ("a higher folder that declares nothing",
             {"state/Store.cpp": '#include "protocol/Query.h"\n', "protocol/Query.h": "#pragma once\n"},
             MAP,
             "state/Store.cpp:1: includes protocol/Query.h (qor_protocol)"),
            ("a source outside every component's folder",
             {"machineid/MachineUuid.cpp": "int x;\n"},
             MAP,
             "machineid/MachineUuid.cpp: lies in no component's folder"),
            ("a header that does not exist",
             {"state/Store.cpp": '#include "state/Missing.h"\n'},
             MAP,
             "state/Store.cpp:1: includes state/Missing.h, which is no file of the tree"),
            ("the library includes the server, which sits above it",
             {"protocol/Query.cpp": '#include "server/ingest/Decode.h"\n', "server/ingest/Decode.h": "#pragma once\n"},
             MAP + "component|qor_server_ingest|server/ingest|qor_strings|\n",
             "protocol/Query.cpp:1: includes server/ingest/Decode.h (qor_server_ingest)"),
            ("the library includes the server in a build that leaves the server out",
             {"protocol/Query.cpp": '#include "server/ingest/Decode.h"\n', "server/ingest/Decode.h": "#pragma once\n"},
             MAP + "absent|server\n",
             "protocol/Query.cpp:1: includes server/ingest/Decode.h, which lies in no component's folder"),
            ("declared dependencies in a circle",
             {},
             MAP.replace("component|qor_strings|runtime/strings||", "component|qor_strings|runtime/strings|qor_protocol|"),
             "declared dependencies run in a circle: qor_protocol -> qor_state -> qor_strings -> qor_protocol"),
        ]
        for name, changes, component_map, expected in cases:
            with self.subTest(name):
                code, output = run_checker({**TREE, **changes}, component_map)
                self.assertEqual(code, 1, output)
                self.assertIn(expected, output)


if __name__ == "__main__":
    unittest.main()
