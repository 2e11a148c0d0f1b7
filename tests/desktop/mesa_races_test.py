"""Shows that only the known pairs of Mesa's reports are let through."""

import unittest

import mesa_races

RUNTIME = "../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:706 (libtsan.so.2+0x47e82)"
REPLAY = "GLT20::BackendImpl::Replay() replay.cpp:4572 (libGLES_tavi.so+0x33500f)"


def access(head, function, place):
    if function is None:
        return f"  {head}:\n    [failed to restore the stack]\n"
    return (
        f"  {head}:\n    #0 {function} {RUNTIME}\n    #1 <null> <null> ({place})\n"
        f"    #2 {REPLAY}\n"
    )


def report(address, first, previous):
    """A data race at ADDRESS between FIRST and the PREVIOUS access, each (function, place)."""
    return (
        "WARNING: ThreadSanitizer: data race (pid=12)\n"
        + access(f"Write of size 8 at {address:#x} by thread T9", *first)
        + "\n"
        + access(f"Previous write of size 8 at {address:#x} by thread T6", *previous)
        + "\n  Thread T9 'glt20_1' (tid=3, running) created by thread T8 at:\n"
        f"    #0 pthread_create {RUNTIME}\n\n"
        "SUMMARY: ThreadSanitizer: data race (swrast_dri.so+0x1671eb)\n"
    )


FREE_ENTRY = ("free", "swrast_dri.so+0x1671eb")
MALLOC_ENTRY = ("malloc", "swrast_dri.so+0x1675b3")
FREE_STORAGE = ("free", "swrast_dri.so+0x6cea54")
UPLOAD = ("memcpy", "swrast_dri.so+0x10a719")
LOST = (None, None)
ENTRY = 0x7B0800012E80


class MesaRacesTest(unittest.TestCase):
    def judge(self, *reports):
        others, known = mesa_races.unexplained("some output\n" + "".join(reports))
        return len(others), known

    def test_accepts_the_known_pairs(self):
        self.assertEqual(self.judge(report(ENTRY, FREE_ENTRY, MALLOC_ENTRY)), (0, 1))
        self.assertEqual(self.judge(report(0x7B50, FREE_STORAGE, UPLOAD)), (0, 1))

    def test_rejects_all_else(self):
        plugin = ("memcpy", "libGLES_tavi.so+0x1234")
        for name, reports in [
            ("in the other order", [report(ENTRY, MALLOC_ENTRY, FREE_ENTRY)]),
            ("the upload after the free", [report(0x7B50, UPLOAD, FREE_STORAGE)]),
            ("a plugin's write", [report(ENTRY, FREE_ENTRY, plugin)]),
            ("two halves of two pairs", [report(ENTRY, FREE_ENTRY, UPLOAD)]),
            ("a lost stack alone", [report(ENTRY + 8, FREE_ENTRY, LOST)]),
            ("a lost stack past the entry", [
                report(ENTRY, FREE_ENTRY, MALLOC_ENTRY),
                report(ENTRY + mesa_races.ENTRY_BYTES, FREE_ENTRY, LOST),
            ]),
            ("another kind", ["WARNING: ThreadSanitizer: heap-use-after-free (pid=12)\n"]),
        ]:
            with self.subTest(name):
                self.assertEqual(self.judge(*reports)[0], 1)

    def test_accepts_a_lost_stack_of_a_reported_entry(self):
        reports = [report(ENTRY, FREE_ENTRY, MALLOC_ENTRY), report(ENTRY + 8, FREE_ENTRY, LOST)]
        self.assertEqual(self.judge(*reports), (0, 2))


if __name__ == "__main__":
    unittest.main()
