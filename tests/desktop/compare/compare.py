#!/usr/bin/env python3
"""Runs programs on bare Mesa and through the layer, and fails unless they behave the same.

A test that passes bare must pass through the layer with the same answers, must have entered the
layer, and must have had every plugin applied. The exceptions stand in the expectation file. Tests
that turn out to use desktop GL are out of scope. Nothing is tried twice through the layer, so a
race there fails the run.

Needs the CMake target "tavi_compare".
"""

import argparse
import collections
import difflib
import os
import re
import shlex
import signal
import sys
import textwrap
import time
from concurrent.futures import ThreadPoolExecutor, as_completed
from dataclasses import dataclass
from pathlib import Path

import suites
from baseline import Baseline
from execution import Executor
from expectations import read_expectations

FOLDER = Path(__file__).resolve().parent
BARE_REPEATS = 3
PROGRESS_SECONDS = 15
LINES_SHOWN = 20

# The outcomes that say nothing about the layer.
OUT_OF_SCOPE = ("not passing bare", "unsteady bare", "desktop GL")


@dataclass
class Finding:
    test: str
    outcome: str
    detail: str = ""
    drew: bool = False


def parse_options():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    add = parser.add_argument
    add("--plugins", default="", metavar="A,B", help="as for tavi-run")
    add("--prop", action="append", default=[], metavar="NAME=VALUE", help="as for tavi-run")
    add("--configuration", default="plain", metavar="NAME", help="selects the expectations")
    add("--driver-thread", metavar="PREFIX",
        help="each test that draws or clears must do some of it on a thread whose name begins so")
    add("--suite", action="append", choices=["glmark2", "piglit", "piglit-compiler"],
        help="may be repeated (default: glmark2 and piglit)")
    add("--filter", default="", metavar="REGEX", help="only the tests whose names contain it")
    add("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    add("--time-limit", type=float, default=240, metavar="SECONDS", help="for each test")
    add("--build", type=Path, default=FOLDER.parents[2] / "build", metavar="FOLDER")
    add("--expectations", type=Path, default=FOLDER.parent / "expectations.txt", metavar="FILE")
    add("--emulator", type=shlex.split, default=[], metavar="COMMAND", help="for a cross build")
    add("program", nargs="*", metavar="-- PROGRAM ARG",
        help="in place of the suites: a program that must exit with 0 and print the same")
    options = parser.parse_args()
    options.build = options.build.resolve()
    return options


def select_tests(options):
    forwarder = options.build / "lib/witness/libglx_forwarder.so"
    if not forwarder.exists():
        sys.exit(f"compare: first run: cmake --build {options.build} --target tavi_compare")
    if options.program:
        return suites.program(options.program, options.emulator)
    makers = {
        "glmark2": suites.glmark2,
        "piglit": lambda: suites.piglit(["opengl", "shader"], forwarder),
        "piglit-compiler": lambda: suites.piglit(["glslparser"], forwarder),
    }
    tests = (test for suite in options.suite or ["glmark2", "piglit"] for test in makers[suite]())
    return [test for test in tests if re.search(options.filter, test.name)]


def find_difference(bare, result):
    if result.verdict != "pass":
        return result.verdict, result.output
    if result.answers != bare.answers:
        lines = difflib.unified_diff(bare.answers, result.answers, "bare", "layer", lineterm="")
        return "differ", "\n".join(lines)
    return None


def find_bypass(options, evidence):
    """A test can pass without having exercised what it was run for."""
    if not evidence.entered:
        return "bypass", "the program never entered the layer"
    if missing := set(filter(None, options.plugins.split(","))) - evidence.plugins:
        return "bypass", f"not applied: {', '.join(sorted(missing))}"
    threads = evidence.drawing_threads
    if threads and not any(name.startswith(options.driver_thread or "") for name in threads):
        return "thread", f"the driver drew only on: {', '.join(sorted(threads))}"
    return None


def compare(test, options, executor, baseline):
    bare = baseline.result(test)
    if bare.verdict != "pass":
        outcome = "not passing bare" if test.may_fail_bare else "broken"
        return Finding(test.name, outcome, bare.output)

    result, evidence = executor.run_through_layer(test)
    difference = find_difference(bare, result)
    fault = difference or find_bypass(options, evidence)
    if not fault:
        return Finding(test.name, "same", drew=bool(evidence.drawing_threads))
    if evidence.desktop_gl:
        return Finding(test.name, "desktop GL")
    repeats = BARE_REPEATS if difference and test.may_fail_bare else 0
    if any(find_difference(bare, executor.run_bare(test)) for _ in range(repeats)):
        return Finding(test.name, "unsteady bare")
    return Finding(test.name, *fault)


def compare_all(tests, options):
    """Yields the findings as they come."""
    with Executor(options) as executor, ThreadPoolExecutor(options.jobs) as pool:
        baseline = Baseline(options.build / "bare_results.json", executor)
        try:
            futures = [pool.submit(compare, test, options, executor, baseline) for test in tests]
            yield from (future.result() for future in as_completed(futures))
            baseline.save()
        finally:
            pool.shutdown(wait=False, cancel_futures=True)
            executor.stop_tests()


class Report:
    def __init__(self, options, total):
        self.options = options
        self.total = total
        self.expectations = read_expectations(options.expectations, options.configuration)
        self.counts = collections.Counter()
        self.drew = 0
        self.last_progress = time.monotonic()

    def add(self, finding):
        self.counts[self.classify(finding)] += 1
        self.drew += finding.drew
        if time.monotonic() - self.last_progress >= PROGRESS_SECONDS:
            self.last_progress = time.monotonic()
            print(f"[{self.counts.total()}/{self.total}] {self.counts['failed']} failed")

    def classify(self, finding):
        lines = [line for line in self.expectations if line.names(finding.test)]
        if finding.outcome == "same" and lines:
            print(f"{lines[0].where}: note: not needed this time for {finding.test}")
        if finding.outcome == "unsteady bare":
            print(f"note: {finding.test} does not always pass bare")
        if finding.outcome in ("same", *OUT_OF_SCOPE):
            return finding.outcome
        if any(finding.outcome in line.outcomes for line in lines):
            return "expected"
        print(f"FAILED ({finding.outcome}): {finding.test}")
        shown = finding.detail.splitlines()[None if self.options.program else -LINES_SHOWN :]
        print(textwrap.indent("\n".join(shown), "    "))
        return "failed"

    def close(self):
        """Prints the totals and answers the exit status."""
        counts, thread = self.counts, self.options.driver_thread
        totals = ", ".join(f"{count} {kind}" for kind, count in counts.most_common())
        where = f'on a thread "{thread}..."' if thread else "through the layer"
        print(f"{self.options.configuration}: {totals}; {self.drew} drew {where}")
        if counts["failed"]:
            return 1
        if not counts["same"] + counts["expected"]:
            return "compare: no test was compared"
        if thread and not self.drew:
            return f'compare: no test drew on a thread "{thread}..."'
        return 0


def main():
    sys.stdout.reconfigure(line_buffering=True)
    signal.signal(signal.SIGTERM, signal.default_int_handler)  # so that the X servers are stopped
    options = parse_options()
    tests = select_tests(options)
    report = Report(options, len(tests))
    for finding in compare_all(tests, options):
        report.add(finding)
    return report.close()


if __name__ == "__main__":
    sys.exit(main())
