#!/usr/bin/env python3
"""Runs the benchmarks and prints one table of ratios.

The two sides of a ratio run one after the other, in a process each, for several rounds; the figure
is the median of the rounds' ratios.
"""

import argparse
import json
import os
import random
import statistics
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path


@dataclass(frozen=True)
class Setup:
    """What stands between the program and the driver."""

    name: str
    plugins: str | None = None  # None: no layer
    mesa_glthread: bool = False


BARE = Setup("bare")
PEER = Setup("Mesa's own threading", mesa_glthread=True)
EMPTY = Setup("no plugin", "")
SHIM = Setup("`glt_shim`", "glt_shim")
GLT = Setup("`glt`", "glt")
GLT20 = Setup("`libTAVI_glt20`", "libTAVI_glt20")
ENGINES = [GLT20, GLT]


class Bench:
    def __init__(self, build, rounds):
        self.build = build
        self.rounds = rounds

    def run(self, program, benchmark, setup, variables, cores=None):
        command = [self.build / "bench" / program, f"--benchmark_filter=^{benchmark}(/|$)"]
        command += ["--benchmark_format=json", "--benchmark_min_time=0.1"]
        if setup.plugins is not None:
            command = [self.build / "tavi-run", "--plugins", setup.plugins, "--", *command]
        done = subprocess.run(
            command,
            env=os.environ | variables,
            preexec_fn=cores and (lambda: os.sched_setaffinity(0, cores)),
            capture_output=True,
            text=True,
        )
        if done.returncode != 0:
            sys.exit(f"{benchmark} failed with {setup.name}:\n{done.stderr}")
        return json.loads(done.stdout)["benchmarks"][0]

    def null(self, benchmark, setup):
        """Above the null driver, which the layer finds by name and so prefers to Mesa."""
        variables = {"LD_LIBRARY_PATH": str(self.build / "bench/null")}
        return self.run("bench_overhead", benchmark, setup, variables)

    def frames(self, workload, setup, work=0, cores=None, threaded=None):
        """`threaded` says where the driver's work must have been done."""
        variables = {"LP_NUM_THREADS": "2", "BENCH_WORK": str(work)}
        variables["mesa_glthread"] = str(setup.mesa_glthread).lower()
        result = self.run("bench_frames", f"frames/{workload}", setup, variables, cores)
        if threaded not in (None, result["other_threads"] > 0.2 * result["cpu_time"]):
            sys.exit(f"{workload} with {setup.name} ran on the wrong thread: {result}")
        return result

    def frames_call(self, benchmark, setup, cores=None):
        variables = {"LP_NUM_THREADS": "2", "mesa_glthread": str(setup.mesa_glthread).lower()}
        return self.run("bench_frames", benchmark, setup, variables, cores)

    def median(self, measure):
        return statistics.median(measure() for _ in range(self.rounds))

    def balancing_work(self, workload):
        """The steps between two draws that take as long as the bare driver does."""

        def steps():
            step = self.run("bench_frames", "arithmetic", BARE, {})["real_time"]
            return self.frames(workload, BARE)["real_time"] / step

        return round(self.median(steps))


def ratio(key, one, other):
    return one[key] / other[key]


# A row's measure is a function, run when the row is printed; each binds the setup of its own row.
def call_rows(bench):
    def call(setup, threads=1):
        return bench.null(f"call/real_time/threads:{threads}", setup)

    for setup, reach in [(EMPTY, "<= 2"), (SHIM, "<= 3"), (GLT20, ""), (GLT, "")]:
        yield f"Null driver: a call against a bare indirect call, {setup.name}", reach, (
            lambda setup=setup: ratio(
                "calls_per_second", bench.null("bare_call", EMPTY), call(setup)
            )
        )
    for setup, reach in [(EMPTY, ">= 3"), (GLT20, ""), (GLT, "")]:
        yield f"Null driver: calls a second, four threads against one, {setup.name}", reach, (
            lambda setup=setup: ratio("calls_per_second", call(setup, 4), call(setup))
        )
    for setup in [EMPTY, *ENGINES]:
        yield f"Null driver: a thread's life with one call against none, {setup.name}", "", (
            lambda setup=setup: ratio(
                "real_time",
                bench.null("thread_with_first_call", setup),
                bench.null("bare_thread", setup),
            )
        )
    for setup, reach in [(GLT20, "<= 0"), (GLT, "")]:
        yield f"Null driver: heap allocations in a steady frame, {setup.name}", reach, (
            lambda setup=setup: bench.null("steady_frame", setup)["allocations"]
        )
    for setup in ENGINES:
        yield f"Null driver: per cent of a core for an idle thread, {setup.name}", "<= 0", (
            lambda setup=setup: abs(100 * bench.null("idle", setup)["busy"])
        )


def frame_rows(bench):
    def speed_up(workload, setup, against=BARE, threaded=None, **how):
        return lambda: ratio(
            "real_time",
            bench.frames(workload, against, **how),
            bench.frames(workload, setup, threaded=threaded, **how),
        )

    def slow_down(*arguments, **how):
        return lambda: 1 / speed_up(*arguments, **how)()

    yield "Frame time against bare, no plugin", "<= 1.03", slow_down("draws", EMPTY)
    yield "Frame time against bare, `glt` in direct mode", "<= 1.08", (
        slow_down("some_queries", GLT, threaded=False)
    )

    balanced = {"work": bench.balancing_work("draws"), "threaded": True}
    for setup, reach in [(GLT20, ">= 1.8"), (GLT, ">= 1.5"), (PEER, "")]:
        yield f"Balanced frame: speed-up, {setup.name}", reach, speed_up("draws", setup, **balanced)
    yield f"Balanced frame: speed of {GLT20.name} against {PEER.name}", ">= 1", (
        speed_up("draws", GLT20, against=PEER, **balanced)
    )
    for setup, reach in [(GLT20, "<= 0.6"), (GLT, "")]:
        yield f"Application thread's CPU a call, {setup.name} against {PEER.name}", reach, (
            lambda setup=setup: ratio(
                "cpu_time",
                bench.frames("draws", setup, threaded=True),
                bench.frames("draws", PEER, threaded=True),
            )
        )

    yield f"Balanced frame with a fence: speed-up, {GLT.name}", ">= 1.5", (
        speed_up("fences", GLT, **balanced)
    )
    for setup in [GLT20, PEER]:
        yield f"Balanced frame with a fence: speed-up, {setup.name}", "", (
            speed_up("fences", setup, **balanced)
        )

    one_core = {min(os.sched_getaffinity(0))}
    for title, workload, how in [
        ("Balanced streaming frame", "streaming", {"work": bench.balancing_work("streaming")}),
        ("Balanced frame on one core", "draws", {"work": balanced["work"], "cores": one_core}),
        ("A query after each call", "all_queries", {}),
        ("Calls that change nothing", "cheap_calls", {}),
    ]:
        for setup in [*ENGINES, PEER]:
            reach = ">= 0.15" if (workload, setup) == ("all_queries", GLT20) else ""
            yield f"{title}: speed-up, {setup.name}", reach, speed_up(workload, setup, **how)
    yield f"Calls that change nothing: speed of {GLT20.name} against {PEER.name}", ">= 1", (
        speed_up("cheap_calls", GLT20, against=PEER)
    )
    for setup, reach in [(GLT20, ">= 1"), (GLT, ""), (PEER, "")]:
        yield f"300 texture updates between draws: speed-up, {setup.name}", reach, (
            speed_up("texture_updates", setup)
        )

    # The same frames, with nothing but their calls handed to another thread: what no engine that
    # makes them there can beat.
    def handed_over(workload, bare):
        return lambda: ratio("real_time", bare(), bench.frames_call(f"handed_over/{workload}", BARE))

    yield (
        "300 texture updates between draws: speed-up, the calls alone handed to another thread"
    ), "", handed_over("texture_updates", lambda: bench.frames("texture_updates", BARE))

    def speed_up_less_peer(workload):
        def measure():
            bare = bench.frames(workload, BARE)["real_time"]
            engine = bench.frames(workload, GLT20)["real_time"]
            return bare / engine - bare / bench.frames(workload, PEER)["real_time"]

        return measure

    yield (
        f"300 texture updates between draws: speed-up of {GLT20.name} less {PEER.name}'s, "
        "against one bare run"
    ), ">= -0.03", speed_up_less_peer("texture_updates")

    def two_surfaces(setup, against=BARE):
        return lambda: ratio(
            "real_time", bench.frames_call("two_surfaces", against),
            bench.frames_call("two_surfaces", setup)
        )

    for setup, reach in [(GLT20, ">= 0.97"), (GLT, ">= 0.97"), (PEER, "")]:
        yield f"Two surfaces, each swapped every frame: speed-up, {setup.name}", reach, (
            two_surfaces(setup)
        )
    yield "Two surfaces, each swapped every frame: speed-up, the calls alone handed to another " \
        "thread", "", handed_over("two_surfaces", lambda: bench.frames_call("two_surfaces", BARE))
    yield "Two surfaces, each swapped every frame: speed-up, the calls alone handed to another " \
        "thread that answers each binding", "", handed_over(
            "two_surfaces_answered", lambda: bench.frames_call("two_surfaces", BARE)
        )
    yield f"Two surfaces: speed of {GLT20.name} against {PEER.name}", ">= 0.97", (
        two_surfaces(GLT20, against=PEER)
    )


def round_trip_rows(bench):
    def nanoseconds(question, setup):
        return bench.frames_call(f"round_trip/{question}", setup)["real_time"]

    for question, title in [("front_face", "`glGetIntegerv`"), ("error", "`glGetError`")]:
        for setup, reach in [(BARE, ""), (GLT20, "<= 250"), (GLT, ""), (PEER, "")]:
            yield f"A change and {title}: ns a pair, {setup.name}", reach, (
                lambda question=question, setup=setup: nanoseconds(question, setup)
            )
        yield f"A change and {title}: time against bare, {GLT20.name}", "", (
            lambda question=question: nanoseconds(question, GLT20) / nanoseconds(question, BARE)
        )

    def floor(cores=None):
        return bench.frames_call("request_and_answer", BARE, cores)["real_time"]

    def uniform(setup, cores=None):
        return bench.frames_call("round_trip_uniform", setup, cores)["real_time"]

    # A line takes three to four times as long between some pairs of cores of a machine as between
    # others, and the host may move its cores meanwhile: the three runs of a round share two cores.
    def above_bare(setup):
        available = sorted(os.sched_getaffinity(0))
        cores = set(random.sample(available, 2)) if len(available) > 1 else None
        return (uniform(setup, cores) - uniform(BARE, cores)) / floor(cores)

    yield "A request and an answer between two threads: ns a round trip", "", floor
    for setup in [BARE, GLT20, GLT, PEER]:
        yield f"A change and `glGetUniformiv`: ns a pair, {setup.name}", "", (
            lambda setup=setup: uniform(setup)
        )
    for setup, reach in [(GLT20, "<= 1.5"), (GLT, ""), (PEER, "")]:
        yield (
            f"A change and `glGetUniformiv`: ns above bare against a request and an answer on the "
            f"same two cores, {setup.name}"
        ), reach, lambda setup=setup: above_bare(setup)


def verdict(figure, reach):
    if not reach:
        return ""
    relation, limit = reach.split()
    reached = figure <= float(limit) if relation == "<=" else figure >= float(limit)
    return f"{reach}{'' if reached else ', **missed**'}"


def main():
    parser = argparse.ArgumentParser(prog="scripts/bench", description=__doc__)
    parser.add_argument("--build", type=Path, default=Path("build"))
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("only", nargs="?", default="", help="the rows that contain this text")
    options = parser.parse_args()
    bench = Bench(options.build.resolve(), options.rounds)

    print("| Measure | Figure | Aim |\n|---|--:|---|")
    for rows in (call_rows, frame_rows, round_trip_rows):
        for title, reach, measure in rows(bench):
            if options.only in title:
                figure = round(bench.median(measure), 2)
                print(f"| {title} | {figure:.2f} | {verdict(figure, reach)} |", flush=True)


if __name__ == "__main__":
    main()
