"""Tells ThreadSanitizer's reports of Mesa's own, unseen ordering from all others.

Mesa's llvmpipe (Debian 12's swrast_dri.so, Mesa 22.3.6) has no symbols, so a suppression can name
only the whole driver, which would hide the driver's reads of a call's memory that a plugin reuses.
A report listed here is accepted only as the exact pair of calls into the C library, each made at
that place in the driver, in that order. Another build of the driver has other offsets, so its
reports are all unexplained, and fail. Each place was named from the machine code around it: both
lists and their lock word lie at one offset of Mesa's context, and the entry is 24 bytes long.

In each pair, thread A's context changes a texture of the share group while thread B's context, which
has a sampler view of that texture, flushes. GL lets the two contexts do so at once, and Mesa orders
them with a futex lock and atomic reference counts, in code that ThreadSanitizer does not see. A
program of two threads on bare Mesa, without the layer, draws the same reports: B draws with a
texture and hands it to A behind a fence; A waits, writes into the texture and gives it new storage
(or deletes it), while B goes on flushing.
"""

import re

# A: a texture that B sampled gets new storage, or is deleted. Mesa allocates an entry for B's
# sampler view and puts it on B's list of views to release, under the list's lock.
# B: a flush takes the entries off that list, under the same lock, and frees them.
ENTRY_PAIR = (("free", "swrast_dri.so+0x1671eb"), ("malloc", "swrast_dri.so+0x1675b3"))
KNOWN_PAIRS = {
    ENTRY_PAIR,
    # A: a texture upload copies rows into the storage that B's sampler view still holds.
    # B: releasing that view from its list drops the storage's last reference and frees it.
    (("free", "swrast_dri.so+0x6cea54"), ("memcpy", "swrast_dri.so+0x10a719")),
}

# ThreadSanitizer may lose the earlier stack of a word of a block that it has just reported on.
# Mesa's entry for a released sampler view is 24 bytes long, and freed whole.
ENTRY_BYTES = 24

_REPORT = re.compile(r"^WARNING: ThreadSanitizer: (.*?) \(pid=\d+\)$", re.M)
_ACCESS = re.compile(
    r"^  (?:Previous )?(?:[Aa]tomic )?(?:[Ww]rite|[Rr]ead) of size \d+ at (0x\w+) .*:$", re.M
)
_FRAME = re.compile(r"^    #\d+ (\S+) .*\((\S+)\)$", re.M)
_LOST = "    [failed to restore the stack]"


def _access(block):
    """The function that ThreadSanitizer caught, and the first place outside its run-time."""
    frames = _FRAME.findall(block)
    if not frames:
        return None
    place = next((where for _, where in frames if not where.startswith("libtsan")), None)
    return frames[0][0], place


def _pair(text):
    """The address and the two accesses of a race, or None."""
    heads = list(_ACCESS.finditer(text))
    if len(heads) != 2:
        return None
    blocks = [text[heads[0].end() : heads[1].start()], text[heads[1].end() :].split("\n\n")[0]]
    lost = blocks[1].strip("\n") == _LOST
    return int(heads[0][1], 16), _access(blocks[0]), None if lost else _access(blocks[1])


def unexplained(stderr):
    """Answers the reports that are not of a known pair, and the number of those that are."""
    starts = list(_REPORT.finditer(stderr))
    ends = [match.start() for match in starts[1:]] + [len(stderr)]
    found = [(match[1], stderr[match.start() : end]) for match, end in zip(starts, ends)]
    races = {text: _pair(text) for kind, text in found if kind == "data race"}
    known = {text: pair for text, pair in races.items() if pair and pair[1:] in KNOWN_PAIRS}
    entries = [pair[0] for pair in known.values() if pair[1:] == ENTRY_PAIR]

    def is_known(text):
        if text in known:
            return True
        pair = races.get(text)
        return bool(pair and pair[1:] == (ENTRY_PAIR[0], None)
                    and any(0 < pair[0] - entry < ENTRY_BYTES for entry in entries))

    others = [text for _, text in found if not is_known(text)]
    return others, len(found) - len(others)
