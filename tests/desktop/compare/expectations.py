"""Reads the expectation file, whose first lines describe it."""

import sys
from dataclasses import dataclass
from fnmatch import fnmatchcase

EXCUSABLE = {"fail", "skip", "differ", "thread", "crash"}


@dataclass(frozen=True)
class Expectation:
    where: str
    test: str
    outcomes: tuple[str, ...]

    def names(self, test_name):
        return fnmatchcase(test_name, self.test)


def words(cell):
    return tuple(word.strip() for word in cell.split(","))


def read_expectations(path, configuration):
    expectations = []
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        where = f"{path}:{number}"
        cells = [cell.strip() for cell in line.split("|")]
        if len(cells) != 4 or not all(cells) or not EXCUSABLE.issuperset(words(cells[2])):
            sys.exit(f"{where}: error: not 'configurations | test | outcomes | reason'")
        if any(fnmatchcase(configuration, pattern) for pattern in words(cells[0])):
            expectations.append(Expectation(where, cells[1], words(cells[2])))
    return expectations
