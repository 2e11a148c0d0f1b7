#!/usr/bin/env python3
"""check_tail_jumps.py OBJDUMP LIBRARY

Checks, on the built code, that each of the shim's functions runs straight into one indirect jump
and keeps no frame. No compiler promises that.
"""

import re
import subprocess
import sys

SHIM_FUNCTIONS = 1043
FUNCTION = re.compile(r"^\w+ <.*\b(glt_shim_gl\w+)\(.*>:\n((?:.+\n)+)", re.MULTILINE)

# Each pattern is for x86-64 and AArch64.
BRANCH = re.compile(r"(notrack )?(j\w+|call|ret|b|b\.\w+|blr?|br|[ct]bn?z)\b")
INDIRECT_JUMP = re.compile(r"(notrack )?jmp \*|br ")
MOVES_STACK_POINTER = re.compile(r"push|.*,%rsp$|\w+ sp,|.*\[sp.*\]!")


def is_tail_jump(listing):
    for line in listing.splitlines():
        instruction = " ".join(line.split()[1:])
        if MOVES_STACK_POINTER.match(instruction):
            return False
        if BRANCH.match(instruction):
            return bool(INDIRECT_JUMP.match(instruction))
    return False


def main():
    objdump, library = sys.argv[1:]
    command = [objdump, "--disassemble", "--demangle", "--no-show-raw-insn", library]
    functions = FUNCTION.findall(subprocess.check_output(command, text=True))
    if len(functions) != SHIM_FUNCTIONS:
        sys.exit(f"found {len(functions)} functions of the shim")
    if faulty := [f"{name}:\n{listing}" for name, listing in functions if not is_tail_jump(listing)]:
        sys.exit(f"{len(faulty)} functions are no tail jumps, among them {faulty[0]}")


if __name__ == "__main__":
    main()
