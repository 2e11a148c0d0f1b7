"""The programs that are compared, and how to read what they print."""

import ast
import functools
import gzip
import json
import re
import subprocess
import sysconfig
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable
from xml.etree import ElementTree

PIGLIT = Path("/usr/lib", sysconfig.get_config_var("MULTIARCH"), "piglit")


@dataclass
class Test:
    name: str
    command: list[str]
    # From the exit status and standard output: "pass", "fail" or "skip", and a list of answers.
    read: Callable[[int, str], tuple[str, list[str]]]
    environment: dict[str, str] = field(default_factory=dict)
    # Debian's programs need an X display, and their bare results last as long as their packages.
    packaged: bool = True
    may_fail_bare: bool = False


def read_program(status, output):
    return "pass" if status == 0 else "fail", output.splitlines()


def program(command, emulator):
    name = " ".join([Path(command[0]).name, *command[1:]])
    return [Test(name, emulator + command, read_program, packaged=False)]


def read_glmark2(status, output):
    """The answers are each scene's verdict, or the bare fact that it has a frame rate."""
    scenes = [re.sub(r"FPS: .*", "ran", line) for line in re.findall(r"(?m)^\[.*", output)]
    return "pass" if status == 0 and scenes else "fail", scenes


def glmark2():
    # Each scene has a context of its own, and enough frames for glt to go threaded.
    short_benchmark = ["--size", "160x120", "--benchmark", ":nframes=32:duration=1000"]
    return [
        Test("glmark2 benchmark", ["glmark2-es2", *short_benchmark], read_glmark2),
        Test("glmark2 validate", ["glmark2-es2", "--validate"], read_glmark2),
    ]


def read_piglit(status, output):
    """The answers are the subtests that passed."""
    verdict, subtests = None, {}
    for line in re.findall(r"(?m)^PIGLIT: (\{.*\})\s*$", output):
        report = json.loads(line)
        verdict = report.get("result", verdict)
        subtests |= report.get("subtest", {})
    if verdict != "skip" and (verdict != "pass" or status != 0):
        verdict = "fail"
    return verdict, [name for name, result in subtests.items() if result == "pass"]


@functools.cache
def is_gles_or_egl(binary):
    return binary.exists() and (
        binary.name.startswith("egl") or b"libpiglitutil_gles" in binary.read_bytes()
    )


def piglit_arguments(kind, arguments, concurrent):
    """Completes a profile's arguments as piglit's own runner does."""
    if kind == "gl":
        return arguments + (["-auto", "-fbo"] if concurrent else ["-auto"])
    folder = PIGLIT / "tests" if kind == "gl_builtin" else PIGLIT
    flags = ["-auto", "-fbo"] if kind == "shader" else []
    return [str(folder / arguments[0]), *arguments[1:], *flags]


def piglit_parts(name, command):
    """In one process the fence tests upset each other: bare, most are skipped and some crash."""
    if Path(command[0]).name != "egl_khr_fence_sync":
        return [(name, command)]
    listing = subprocess.run([*command, "-list-subtests"], capture_output=True, text=True).stdout
    subtests = re.findall(r"(?m)^(\w+):", listing)
    return [(f"{name}@{subtest}", [*command, "-subtest", subtest]) for subtest in subtests]


def piglit(profiles, forwarder):
    environment = {
        "PIGLIT_PLATFORM": "x11_egl",
        "PIGLIT_NO_FAST_SKIP": "1",
        "PIGLIT_SOURCE_DIR": str(PIGLIT),
        "LD_PRELOAD": str(forwarder),
    }
    for profile in profiles:
        with gzip.open(PIGLIT / "tests" / f"{profile}.xml.gz") as file:
            entries = ElementTree.parse(file).getroot()
        for entry in entries.iter("Test"):
            options = {option.get("name"): option.get("value") for option in entry}
            if "command" not in options:
                continue
            binary, *arguments = ast.literal_eval(options["command"])
            binary = PIGLIT / "bin" / binary
            if is_gles_or_egl(binary):
                concurrent = options["run_concurrent"] == "True"
                command = [str(binary), *piglit_arguments(entry.get("type"), arguments, concurrent)]
                for part in piglit_parts(entry.get("name"), command):
                    yield Test(*part, read_piglit, environment, may_fail_bare=True)
