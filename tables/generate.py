#!/usr/bin/env python3
"""Expands a source template once for each entry point.

Tables
    Cells are separated by "|"; blank lines and lines that begin with "#" are skipped. The first
    row names the columns. "column=text" there gives the text of an empty cell; without it the
    cell must be filled. Empty cells at the end of a row may be left out.

    entry_points.table holds the facts. A second table (--table) says how one component treats
    the entry points. Its first column is "name": an entry point, or a pattern such as "gl*" for
    those without a row of their own. It must cover every entry point.

Templates
    The lines between "//@ each CONDITION..." and "//@ end" are repeated for each entry point that
    meets all conditions, in list order. A condition is "key=a,b" or "key!=a,b". In those lines
    "@key@" stands for a column of either table or for one of:

        name          glUniform1f
        result        void
        params        GLint location, GLfloat v0
        types         GLint, GLfloat
        args          location, v0
        comma_args    , location, v0        (nothing for a function without parameters)
        comma_types   , GLint, GLfloat
        members       GLint location; GLfloat v0;

Shards
    With several outputs, each gets a run of the entry points, and "@shard@" is its number from 1.
"""

import argparse
import fnmatch
import re
import sys
from pathlib import Path

ENTRY_POINTS = Path(__file__).resolve().with_name("entry_points.table")
ROOT = ENTRY_POINTS.parent.parent
BLOCK = re.compile(r"^[ \t]*//@ each(.*)\n((?:.*\n)*?)[ \t]*//@ end\n", re.MULTILINE)


def refuse(where, why):
    sys.exit(f"{where}: error: {why}")


def read_table(path):
    """Yields (place in the file, row) for each row below the header."""
    columns = None
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        where = f"{path}:{number}"
        cells = [cell.strip() for cell in line.split("|")]
        if columns is None:
            columns = [cell.partition("=") for cell in cells]
            continue
        if len(cells) > len(columns):
            refuse(where, "more cells than columns")
        cells += [""] * (len(columns) - len(cells))
        row = {}
        for (column, has_default, default), cell in zip(columns, cells):
            if not cell and not has_default:
                refuse(where, f"no {column}")
            row[column] = cell or default
        yield where, row


def parse_prototype(where, prototype):
    match = re.fullmatch(r"(.+) (\w+)\((.*)\)", prototype)
    if not match:
        refuse(where, "not a prototype")
    result, name, params = match.groups()
    pairs = [param.rpartition(" ") for param in params.split(", ") if param]
    return {
        "name": name,
        "result": result,
        "params": params,
        "types": ", ".join(kind for kind, _, _ in pairs),
        "args": ", ".join(arg for _, _, arg in pairs),
        "comma_args": "".join(f", {arg}" for _, _, arg in pairs),
        "comma_types": "".join(f", {kind}" for kind, _, _ in pairs),
        "members": " ".join(f"{kind} {arg};" for kind, _, arg in pairs),
    }


def read_entry_points():
    entries = []
    lengths = {}
    for where, row in read_table(ENTRY_POINTS):
        place = lengths.get(row["list"], 0)
        if row["index"] != str(place):
            refuse(where, f"this row stands at index {place}")
        lengths[row["list"]] = place + 1
        entries.append(row | parse_prototype(where, row["prototype"]))
    return entries


def join(entries, path):
    names = [entry["name"] for entry in entries]
    rows = {}
    for where, row in read_table(path):
        name = row.pop("name")
        if name in rows:
            refuse(where, f"{name} has a row already")
        if name not in names and not fnmatch.filter(names, name):
            refuse(where, f"{name} is no entry point")
        if clash := row.keys() & entries[0].keys():
            refuse(where, f"the column name {clash.pop()} is taken")
        rows[name] = row

    def row_of(name):
        if name in rows:
            return rows[name]
        for pattern, row in rows.items():
            if fnmatch.fnmatchcase(name, pattern):
                return row
        refuse(path, f"{name} has no row")

    return [entry | row_of(entry["name"]) for entry in entries]


def expand(template, entries, shard):
    def value(entry, key):
        if key not in entry:
            refuse(template, f"unknown key {key}")
        return entry[key]

    def meets(entry, condition):
        key, _, accepted = condition.partition("=")
        return (value(entry, key.rstrip("!")) in accepted.split(",")) != key.endswith("!")

    def repeat(block):
        conditions, body = block[1].split(), block[2]
        return "".join(
            re.sub(r"@(\w+)@", lambda key: value(entry, key[1]), body)
            for entry in entries
            if all(meets(entry, condition) for condition in conditions)
        )

    text = BLOCK.sub(repeat, template.read_text().replace("@shard@", str(shard)))
    if "//@" in text:
        refuse(template, 'a "//@" line is not part of an each ... end block')
    return text


def write_if_changed(path, text):
    """Leaves an unchanged shard alone, so that editing one row recompiles one shard."""
    if not path.exists() or path.read_text() != text:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--table", type=Path)
    parser.add_argument("template", type=Path)
    parser.add_argument("outputs", type=Path, nargs="+")
    options = parser.parse_args()

    entries = read_entry_points()
    if options.table:
        entries = join(entries, options.table)
    inputs = [path for path in (options.template, ENTRY_POINTS, options.table) if path]
    sources = ", ".join(str(path).removeprefix(f"{ROOT}/") for path in inputs)
    banner = f"/* Generated by tables/generate.py from {sources}. Do not edit. */\n"

    run = -(-len(entries) // len(options.outputs))
    for shard, output in enumerate(options.outputs):
        part = entries[shard * run : (shard + 1) * run]
        write_if_changed(output, banner + expand(options.template, part, shard + 1))


if __name__ == "__main__":
    main()
