#!/usr/bin/env python3
"""Checks of the built library itself. Arguments: LIBRARY NM OBJDUMP [unittest's own]."""

import re
import subprocess
import sys
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
LIBRARY, NM, OBJDUMP = sys.argv[1:4]

STUB_BODIES = {
    "x86-64": ["mov", "mov", "lea", "mov", "jmp"],
    "aarch64": ["mrs", "adrp", "ldr", "ldr", "mov", "add", "str", "ldr", "br"],
}


def run(*command):
    return subprocess.run([*command, LIBRARY], check=True, capture_output=True, text=True).stdout


class Library(unittest.TestCase):
    def test_exports_are_the_documented_ones(self):
        lines = run(NM, "--dynamic", "--defined-only", "--demangle").splitlines()
        exported = {line.split(maxsplit=2)[2].partition("(")[0] for line in lines}
        section = (ROOT / "docs/architecture.md").read_text().partition("## Exports")[2]
        documented = set(re.findall(r"`([\w:~]+)`", section.partition("\n## ")[0]))
        self.assertEqual(exported, documented)

    def test_links_the_runtime_alone(self):
        for needed in re.findall(r"NEEDED\s+(\S+)", run(OBJDUMP, "--private-headers")):
            self.assertRegex(needed, r"^(libc|libm|libstdc\+\+|libgcc_s|ld-linux[-\w]*)\.so")

    def test_has_no_static_initialiser(self):
        """One would run after start-up, and wipe what start-up wrote."""
        self.assertEqual(re.findall(r"_GLOBAL__sub_I\S+", run(NM)), [])

    def test_gl_entry_points_are_a_few_instructions_and_a_jump(self):
        listing = run(OBJDUMP, "--disassemble", "--no-show-raw-insn")
        body = next(body for processor, body in STUB_BODIES.items() if processor in listing[:500])
        stubs = dict(re.findall(r"<(gl[A-Z]\w+)>:\n(.*?)\n\n", listing, re.DOTALL))
        del stubs["glCreateProgram"]
        self.assertEqual(len(stubs), 1044)
        for name, code in stubs.items():
            self.assertEqual(re.findall(r":\t(\w+)", code)[: len(body)], body, name)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])
