"""The passes on the bare driver, kept in the build folder for all configurations to use."""

import json
import os
import subprocess

from execution import Result

PACKAGES = ["piglit", "glmark2-data", "libegl1", "libegl-mesa0", "libgl1-mesa-dri"]


class Baseline:
    def __init__(self, path, executor):
        self.path = path
        self.executor = executor
        query = subprocess.run(["dpkg-query", "--show", *PACKAGES], capture_output=True, text=True)
        self.versions = query.stdout
        self.results = self.load()
        self.changed = False

    def load(self):
        stored = json.loads(self.path.read_text()) if self.path.exists() else {}
        return stored["results"] if stored.get("versions") == self.versions else {}

    def result(self, test):
        key = " ".join(test.command)
        if key in self.results:
            return Result(*self.results[key])
        result = self.executor.run_bare(test)
        # A failure may be the machine's doing, and must not drop the test from later runs.
        if test.packaged and result.verdict == "pass":
            self.results[key] = (result.verdict, result.answers)
            self.changed = True
        return result

    def save(self):
        if not self.changed:
            return
        # Another run may be reading or writing it.
        fresh = self.path.with_suffix(f".{os.getpid()}")
        results = self.load() | self.results
        fresh.write_text(json.dumps({"versions": self.versions, "results": results}))
        fresh.replace(self.path)
