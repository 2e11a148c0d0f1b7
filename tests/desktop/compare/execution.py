"""Runs one test, bare or through the layer, from any of several worker threads."""

import contextlib
import os
import re
import signal
import subprocess
import tempfile
import threading
from dataclasses import dataclass
from pathlib import Path


@dataclass
class Result:
    verdict: str  # the test's own, "crash" or "timeout"
    answers: list[str]
    output: str = ""


@dataclass
class Evidence:
    """What the layer's log and the witness driver say about a run."""

    entered: bool
    plugins: set[str]
    drawing_threads: set[str]
    desktop_gl: bool

    @staticmethod
    def read(log):
        return Evidence(
            entered="libTAVI: applied " in log,
            plugins=set(re.findall(r"libTAVI:   plugin \d+: \[(.*)\]:", log)),
            drawing_threads=set(re.findall(r"witness: drew on thread (.*)", log)),
            desktop_gl="witness: desktop GL" in log,
        )


class Executor(contextlib.ExitStack):
    """Owns the X servers, and at its end stops whatever is still running."""

    def __init__(self, options):
        super().__init__()
        self.options = options
        self.worker = threading.local()
        self.running = set()

    def stop_tests(self):
        for process in list(self.running):
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGKILL)

    def run_bare(self, test):
        with tempfile.TemporaryDirectory() as scratch:
            return self.run(test, [], {}, scratch)

    def run_through_layer(self, test):
        options = self.options
        launcher = [*options.emulator, options.build / "tavi-run", "--plugins", options.plugins]
        for assignment in options.prop:
            launcher += ["--prop", assignment]
        with tempfile.TemporaryDirectory() as scratch:
            log = Path(scratch, "layer.log")
            log.touch()
            additions = {
                "TAVI_LOG_FILE": str(log),
                "LD_LIBRARY_PATH": str(options.build / "lib/witness"),
            }
            result = self.run(test, [*launcher, "--"], additions, scratch)
            return result, Evidence.read(log.read_text(errors="replace"))

    def run(self, test, launcher, additions, scratch):
        process = subprocess.Popen(
            launcher + test.command,
            env=self.environment(test, additions | {"TMPDIR": scratch}),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            errors="replace",
            start_new_session=True,
        )
        self.running.add(process)
        try:
            output, errors = process.communicate(timeout=self.options.time_limit)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            return Result("timeout", [], "".join(process.communicate()))
        finally:
            self.running.remove(process)
        if process.returncode < 0:
            return Result("crash", [], output + errors + signal.strsignal(-process.returncode))
        return Result(*test.read(process.returncode, output), output + errors)

    def environment(self, test, additions):
        environment = {"LP_NUM_THREADS": "2", **os.environ}
        for name, value in (test.environment | additions).items():
            if name.startswith("LD_") and environment.get(name):
                value = f"{environment[name]}:{value}"
            environment[name] = value
        if test.packaged:
            environment |= {"DISPLAY": self.display(), "EGL_PLATFORM": "x11"}
        return environment

    def display(self):
        """Each worker has a server of its own, so that no window covers another test's."""
        if not hasattr(self.worker, "display"):
            # Without -noreset the server turns clients away for a moment after each test.
            arguments = "-displayfd 1 -noreset -nolisten tcp -screen 0 1280x1024x24".split()
            server = subprocess.Popen(
                ["Xvfb", *arguments], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True
            )
            self.enter_context(server)
            self.callback(server.terminate)
            self.worker.display = f":{int(server.stdout.readline())}"
        return self.worker.display
