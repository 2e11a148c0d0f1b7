#!/usr/bin/env python3
"""The build must refuse a row that cannot be right. Argument: the C++ compiler."""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
COMPILER = sys.argv[1]
TWIN_OF_GL_FLUSH = "glicush"  # another name with its hash


class Refusals(unittest.TestCase):
    def setUp(self):
        self.tree = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def build(self, edited, old, new):
        """The first complaint about the entry points once `old` has become `new` in one file."""
        for folder in ("tables", "entry"):
            shutil.copytree(ROOT / folder, self.tree / folder, dirs_exist_ok=True)
        text = (self.tree / edited).read_text()
        self.assertIn(old, text)
        (self.tree / edited).write_text(text.replace(old, new, 1))

        generate = [sys.executable, "tables/generate.py", "--table", "entry/entry_kinds.table"]
        sources = ["tables/khronos_check.cpp", "entry/known_names.cpp"]
        steps = [[*generate, f"{f}.in", f] for f in ["tables/api.h", "entry/entry_points.h", *sources]]
        steps += [[COMPILER, "-std=c++20", "-fsyntax-only", "-I.", f"-I{ROOT}", f] for f in sources]
        for step in steps:
            done = subprocess.run(step, cwd=self.tree, capture_output=True, text=True)
            if done.returncode != 0:
                return done.stderr
        return ""

    def test_bad_rows(self):
        facts, kinds = "tables/entry_points.table", "entry/entry_kinds.table"
        for edited, old, new, complaint in [
            (facts, "glClear(GLbitfield", "glClear(GLfloat", "static assertion failed"),
            (facts, "glCropTextureQVX", TWIN_OF_GL_FLUSH, "duplicate case"),
            (facts, "|    68 |", "|    69 |", "stands at index 68"),
            (kinds, "eglBindAPI ", "eglBindApi ", "is no entry point"),
            (kinds, "eglBindAPI ", "eglQueryAPI ", "has a row already"),
            (kinds, "egl* ", "eglC* ", "has no row"),
        ]:
            with self.subTest(new):
                self.assertIn(complaint, self.build(edited, old, new))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
