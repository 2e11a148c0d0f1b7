"""usage: launcher_test.py [EMULATOR...] TAVI_RUN -- [EMULATOR...] EGL_PROGRAM [ARG...]

EGL_PROGRAM must draw through the layer and exit with 0."""

import os
import shlex
import signal
import subprocess
import sys
import tempfile
import unittest

SEPARATOR = sys.argv.index("--")
LAUNCHER = sys.argv[1:SEPARATOR]
EGL_PROGRAM = shlex.join(sys.argv[SEPARATOR + 1 :])
DESKTOP_GL_PROGRAM = shlex.join(sys.argv[SEPARATOR + 1 : -1] + ["desktop_gl"])
NEVER_ENTERED = "tavi-run: no call of the program entered the layer: .*GLX.*\n"


class LauncherTest(unittest.TestCase):
    def setUp(self):
        self.scratch = self.enterContext(tempfile.TemporaryDirectory())

    def start(self, *arguments):
        pipes = dict.fromkeys(["stdin", "stdout", "stderr"], subprocess.PIPE)
        environment = os.environ | {"TMPDIR": self.scratch}
        command = [*LAUNCHER, *arguments]
        return self.enterContext(subprocess.Popen(command, env=environment, text=True, **pipes))

    def finish(self, launcher, text=""):
        output, errors = launcher.communicate(text)
        self.assertEqual(os.listdir(self.scratch), [], "the temporary root is left")
        return launcher.returncode, output, errors

    def test_passes_on_arguments_streams_and_status(self):
        script = 'cat; echo "$0|$1" >&2; exit 7'
        status, output, errors = self.finish(self.start("sh", "-c", script, "--log", "a b"), "in")
        self.assertEqual((status, output), (7, "in"))
        self.assertRegex(errors, r"\A--log\|a b\ntavi-run: sh ended \(status 7\) .*\n\Z")

    def test_says_in_one_line_when_no_process_of_the_program_entered_the_layer(self):
        # The program's own status stands either way, and a child process of it counts. A program
        # that fails before it draws is not said to have gone around the layer.
        for script, status, line in [
            ("exit 0", 0, NEVER_ENTERED),
            ("exit 3", 3, "tavi-run: sh ended \\(status 3\\) before any call of it entered .*\n"),
            ("kill -TERM $$", -signal.SIGTERM, "tavi-run: sh ended \\(Terminated\\) before .*\n"),
        ]:
            with self.subTest(script):
                result = self.finish(self.start("sh", "-c", script))
                self.assertEqual(result[0], status)
                self.assertRegex(result[2], rf"\A{line}\Z")

        drawing_child = f"{EGL_PROGRAM} >/dev/null && exit 3"
        status, _, errors = self.finish(self.start("sh", "-c", drawing_child))
        self.assertEqual(status, 3)
        self.assertNotIn("tavi-run:", errors)

    def test_says_when_the_program_binds_desktop_opengl(self):
        status, _, errors = self.finish(self.start("sh", "-c", DESKTOP_GL_PROGRAM))
        self.assertEqual(status, 0)
        self.assertRegex(errors, r"\Atavi-run: the program bound desktop OpenGL .*\n\Z")

    def test_says_when_a_second_engine_is_left_without_work(self):
        for plugins, line in [
            ("glt,libTAVI_glt20", "glt and libTAVI_glt20 .* only glt, listed first, does, .*"),
            ("libTAVI_glt20,api_profiler,glt", "libTAVI_glt20 and glt .* glt sees no GL call"),
        ]:
            with self.subTest(plugins):
                launcher = self.start("--plugins", plugins, "sh", "-c", EGL_PROGRAM)
                status, _, errors = self.finish(launcher)
                self.assertEqual(status, 0)
                self.assertRegex(errors, rf"\Atavi-run: {line}\n\Z")

    def test_writes_the_configuration_and_sets_properties(self):
        script = 'cat "$TAVI_ROOT/vendor/etc/tavi_dev.cfg"; echo "$TAVI_PROP_a_b $TAVI_LOG_LEVEL"'
        options = ["--plugins", "glt_shim,api_profiler", "--prop", "a.b=c=d", "--log", "--"]
        status, output, _ = self.finish(self.start(*options, "/bin/sh", "-c", script))
        self.assertEqual(status, 0)
        self.assertIn("[global]\nPluginArray=glt_shim\nPluginArray=api_profiler\n", output)
        self.assertTrue(output.endswith("[sh]\nglt=enable\napi_profiler=enable\nc=d 3\n"), output)

    def test_refuses_in_one_line_without_running_the_program(self):
        for arguments, status, line in [
            (["--fast", "echo"], 125, "unknown option --fast"),
            (["--plugins"], 125, "--plugins needs a value"),
            (["--prop", "name", "echo"], 125, "--prop takes NAME=VALUE"),
            (["--log"], 125, "no program to run"),
            (["--plugins", "glt_shim,absent", "echo"], 125, "cannot load plugin absent"),
            (["--plugins", "libTAVI_glt2", "echo"], 125,
             "cannot load plugin libTAVI_glt2 .*; the built-in plugins are api_profiler, glt, "
             "glt_shim, libTAVI_glt20, libTAVI_semaphore: did you mean libTAVI_glt20\\?"),
            (["--plugins", "libTAVI_data.so", "echo"], 125, "cannot load plugin libTAVI_data.so"),
            (["/"], 126, "cannot run /"),
            (["/no/such/program"], 127, "cannot run /no/such/program"),
        ]:
            with self.subTest(arguments):
                result = self.finish(self.start(*arguments))
                self.assertEqual(result[:2], (status, ""))
                self.assertRegex(result[2], rf"\Atavi-run: {line}.*\n\Z")

    def test_explains_itself(self):
        status, output, _ = self.finish(self.start("--help"))
        self.assertEqual(status, 0)
        self.assertIn("--plugins", output)

    def signal_program(self, number, setup=""):
        launcher = self.start("sh", "-c", f"{setup}\necho ready; exec sleep 100")
        self.assertEqual(launcher.stdout.readline(), "ready\n")
        launcher.send_signal(number)
        return launcher

    def test_passes_on_signals_and_ends_as_the_program_did(self):
        self.assertEqual(self.finish(self.signal_program(signal.SIGTERM))[0], -signal.SIGTERM)

        handler = "trap 'exit 5' USR1; echo ready; while :; do sleep 0.1; done"
        self.assertEqual(self.finish(self.signal_program(signal.SIGUSR1, handler))[0], 5)

    def test_takes_the_program_along_when_killed(self):
        # The pipes close only when the program is gone too.
        self.signal_program(signal.SIGKILL).communicate(timeout=60)


unittest.main(argv=sys.argv[:1])
