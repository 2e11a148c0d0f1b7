"""Shows that the comparison fails when it should. usage: compare_test.py BUILD_FOLDER SCENES"""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BUILD, SCENES = sys.argv[1:]
COMPARE = Path(__file__).parent / "compare/compare.py"
DRAW = f"{SCENES} gles1"


def only_in_layer(command):
    return f'{DRAW}; [ -z "$TAVI_ROOT" ] || {command}'


def compare(script, *options, expectation=""):
    with tempfile.NamedTemporaryFile("w") as file:
        print(expectation, file=file, flush=True)
        command = [sys.executable, COMPARE, "--build", BUILD, "--expectations", file.name, *options]
        return subprocess.run([*command, "--", "sh", "-c", script], capture_output=True, text=True)


class CompareTest(unittest.TestCase):
    def test_names_each_kind_of_failure(self):
        for outcome, script, *options in [
            ("broken", "exit 1"),
            ("fail", only_in_layer("exit 1")),
            ("differ", only_in_layer("echo more")),
            ("crash", only_in_layer("kill -KILL $$")),
            ("timeout", '[ -z "$TAVI_ROOT" ] || sleep 100', "--time-limit", "3"),
            ("bypass", f"LD_LIBRARY_PATH= {DRAW}"),
            ("bypass", f"TAVI_PROGRAM_NAME=other {DRAW}", "--plugins", "glt_shim"),
            ("thread", DRAW, "--driver-thread", "glt worker"),
        ]:
            with self.subTest(script):
                result = compare(script, *options)
                self.assertIn(f"FAILED ({outcome})", result.stdout)
                self.assertEqual(result.returncode, 1)

    def test_knows_the_drawing_thread(self):
        self.assertEqual(compare(DRAW, "--driver-thread", "mesa_sc").returncode, 0)

    def test_excuses_only_what_a_line_names(self):
        for expectation, status in [
            ("other, mine* | sh * | skip, fail | reason", 0),
            ("other | sh * | fail | reason", 1),
            ("mine | other | fail | reason", 1),
            ("mine | sh * | differ | reason", 1),
            ("mine | sh * | fail |", 1),
        ]:
            with self.subTest(expectation):
                script = only_in_layer("exit 1")
                result = compare(script, "--configuration", "mine", expectation=expectation)
                self.assertEqual(result.returncode, status, result.stdout)


unittest.main(argv=sys.argv[:1])
