#!/usr/bin/env python3
"""Runs gl_stream on bare Mesa and through the layer, and compares the transcripts.

    tests/soundness/differential.py --seeds 1-100 --calls 100000 glt glt20
    tests/soundness/differential.py --with threads,debug --seeds 1-10 glt glt20

A seed gives the same calls on every run, so the command that a failure prints replays it.
"""

import argparse
import itertools
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parents[1] / "desktop"))
import mesa_races  # noqa: E402

LINES_SHOWN = 60
SECONDS_ALLOWED = 280
# A frame has some 200 calls, and every other one is looked at.
CALLS_PER_COLOR = 1500


@dataclass
class Setup:
    options: list | None  # of tavi-run; None for no layer
    threads: set  # how the names of the threads that run the calls begin; each must be seen
    least_switches: int = 0  # between those threads


def through(*plugins):
    return ["--plugins", ",".join(plugins)]


# An engine ends the chain, so of the two only the one listed first gets calls.
OTHERS = ("api_profiler", "glt_shim", "libTAVI_semaphore")
GLT = {"threads": {"caller", "glt worker"}, "least_switches": 2}
GLT20 = {"threads": {"glt20_"}}
SETUPS = {
    "bare": Setup(None, {"caller"}),
    "empty": Setup([], {"caller"}),
    "glt": Setup(through("glt"), **GLT),
    # Threaded from each eglMakeCurrent on, not only once a thread has swapped.
    "glt_warm": Setup(through("libwarm_up_plugin.so", "glt"), **GLT),
    "glt20": Setup(through("libTAVI_glt20"), **GLT20),
    "conformance": Setup(through("libTAVI_glt20") + ["--prop", "persist.glt.conformance=1"], **GLT20),
    "five_glt": Setup(through(*OTHERS, "glt", "libTAVI_glt20"), **GLT),
    "five_glt20": Setup(through(*OTHERS, "libTAVI_glt20", "glt"), **GLT20),
}


class Run:
    def __init__(self, arguments, setup, seed):
        emulator = shlex.split(arguments.emulator)
        program = arguments.build / "tests/soundness/gl_stream"
        self.command = [*emulator, str(program), str(seed), str(arguments.calls)]
        self.command += ["--forked"] * arguments.forked
        self.command += [f"--with={arguments.features}"] * bool(arguments.features)
        if setup.options is not None:
            launcher = [*emulator, str(arguments.build / "tavi-run"), *setup.options, "--"]
            self.command = launcher + self.command
        self.setup = setup

        # ThreadSanitizer's reports are judged below, so that the status is the program's own.
        sanitizer = [os.environ.get("TSAN_OPTIONS", ""), "exitcode=0"]
        environment = os.environ | {"TSAN_OPTIONS": ":".join(filter(None, sanitizer))}
        limit = ["timeout", str(SECONDS_ALLOWED)]
        done = subprocess.run(
            limit + self.command, capture_output=True, text=True, check=False, env=environment
        )
        self.status, self.stderr = done.returncode, done.stderr
        self.reports, self.mesa_races = mesa_races.unexplained(done.stderr)
        lines = done.stdout.splitlines()
        self.transcript = [line for line in lines if not line.startswith("#")]
        self.facts = [line.split(" ", 2)[1:] for line in lines if line.startswith("#")]

    def all(self, fact):
        return [value for name, value in self.facts if name == fact]

    def number(self, fact):
        return int(self.all(fact)[0])

    def leading_to(self, index):
        return "\n".join(self.transcript[max(index - LINES_SHOWN, 0) : index])


def find_difference(run, oracle):
    pairs = itertools.zip_longest(oracle.transcript, run.transcript, fillvalue="(nothing)")
    for index, (expected, got) in enumerate(pairs):
        if expected != got or "WRONG" in got:
            return (
                f"differs in line {index + 1}, after\n{oracle.leading_to(index)}\n"
                f"bare driver:{expected}\nthis run:   {got}"
            )
    return None


def find_false_green(run):
    threads = run.all("thread")
    kinds = [next((k for k in run.setup.threads if name.startswith(k)), name) for name in threads]
    if set(kinds) != run.setup.threads or len(kinds) <= run.setup.least_switches:
        return f"ran its calls on {threads}"
    if run.number("colors") * CALLS_PER_COLOR < run.number("calls"):
        return f"drew only {run.number('colors')} colours"
    return None


def find_fault(run, oracle):
    if difference := find_difference(run, oracle):
        return difference
    if run.reports:
        first = run.reports[0][:4000]
        return f"ThreadSanitizer made {len(run.reports)} reports, the first:\n{first}"
    return "failed at its end" if run.status != 0 else find_false_green(run)


def try_seed(arguments, seed):
    """Answers a line for each run, with the number of calls if it passed."""
    oracle = Run(arguments, SETUPS["bare"], seed)
    if oracle.status != 0 or oracle.reports:
        report = (
            f"FAILED: seed {seed}, bare driver: failed, so no setup was run\n"
            f"exit status {oracle.status}\n{oracle.stderr[-4000:]}"
            f"replay: {shlex.join(oracle.command)}\n"
        )
        return [(report, None)]
    outcomes = []
    for name in arguments.setups:
        run = Run(arguments, SETUPS[name], seed)
        if fault := find_fault(run, oracle):
            report = (
                f"FAILED: seed {seed}, {name}: {fault}\nexit status {run.status}\n"
                f"{run.stderr[-4000:]}replay: {shlex.join(run.command)}\n"
            )
            outcomes.append((report, None))
        else:
            facts = f"{run.number('colors')} colours, {len(run.all('thread')) - 1} thread switches"
            if run.mesa_races:
                facts += f", {run.mesa_races} reports of Mesa's own ordering"
            outcomes.append((f"seed {seed}, {name}: {facts}", run.number("calls")))
    return outcomes


def seed_range(text):
    first, _, last = text.partition("-")
    return range(int(first), int(last or first) + 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("setups", nargs="+", choices=SETUPS)
    parser.add_argument("--seeds", type=seed_range, default="1", help="N or FIRST-LAST")
    parser.add_argument("--calls", type=int, default=100_000, help="for each seed")
    parser.add_argument("--forked", action="store_true", help="fork once the layer is loaded")
    parser.add_argument("--with", dest="features", default="", help="of gl_stream, as A,B")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--build", type=Path, default=Path(__file__).parents[2] / "build")
    parser.add_argument("--emulator", default="", help="command that runs the build's programs")
    arguments = parser.parse_args()

    matched = dict.fromkeys(arguments.setups, 0)
    failures = 0
    with ThreadPoolExecutor(arguments.jobs) as pool:
        for outcomes in pool.map(lambda seed: try_seed(arguments, seed), arguments.seeds):
            for name, (line, calls) in zip(arguments.setups, outcomes):
                print(line, flush=True)
                matched[name] += calls or 0
                failures += calls is None
    for name, calls in matched.items():
        print(f"{name}: {calls} calls in matching runs")
    return f"{failures} runs failed" if failures else 0


if __name__ == "__main__":
    sys.exit(main())
