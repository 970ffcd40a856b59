"""Crash reports: the built Kelvarn2.exe under Wine with a game module that crashes on demand, and
the library's handler in a program of its own.

Each crash is observed by its exit code as a Windows parent sees it, the minidump it leaves in
profile\\crashes (read by the small reader below) and the error log's line.
"""
import os
import re
import shutil
import struct
import subprocess
import time
import unittest

import k2wine

MODULES = ["Game.dll", "pf.dll", "ps.dll", "mss.dll", "features.dll"]
DUMP_NAME = re.compile(r"^Kelvarn2-\d{8}-\d{6}-\d+\.dmp$")
ABORT = 0x40000015  # what Windows reports for abort, std::terminate and a pure virtual call

THREAD_LIST, MODULE_LIST, EXCEPTION, COMMENT_A = 3, 4, 6, 10


class Minidump:
    """The few streams of a minidump that the tests read."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        signature, _, count, directory = struct.unpack_from("<4sIII", self.data, 0)
        if signature != b"MDMP":
            raise ValueError("not a minidump: %r" % signature)
        self.streams = {}
        for i in range(count):
            kind, size, rva = struct.unpack_from("<III", self.data, directory + 12 * i)
            self.streams[kind] = (rva, size)

    def exception(self):
        """(thread id, exception code)"""
        rva, _ = self.streams[EXCEPTION]
        thread, _, code = struct.unpack_from("<III", self.data, rva)
        return thread, code

    def threads(self):
        rva, _ = self.streams[THREAD_LIST]
        count, = struct.unpack_from("<I", self.data, rva)
        return [struct.unpack_from("<I", self.data, rva + 4 + 48 * i)[0] for i in range(count)]

    def modules(self):
        rva, _ = self.streams[MODULE_LIST]
        count, = struct.unpack_from("<I", self.data, rva)
        names = []
        for i in range(count):
            name_rva, = struct.unpack_from("<I", self.data, rva + 4 + 108 * i + 20)
            length, = struct.unpack_from("<I", self.data, name_rva)
            names.append(self.data[name_rva + 4:name_rva + 4 + length].decode("utf-16-le"))
        return names

    def comment(self):
        rva, size = self.streams.get(COMMENT_A, (0, 0))
        return self.data[rva:rva + size].decode("latin-1").rstrip("\0")


def dumps_in(folder):
    crashes = os.path.join(folder, "profile", "crashes")
    return sorted(os.listdir(crashes)) if os.path.isdir(crashes) else []


def error_log(folder):
    try:
        with open(os.path.join(folder, "profile", "k2_Error.log"), encoding="latin-1") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def loaded_dbghelp(loaddll_trace):
    return re.search(r'Loaded L"[^"]*\\\\dbghelp\.dll"', loaddll_trace, re.IGNORECASE) is not None


def report_lines(folder):
    return [line for line in error_log(folder) if "Crash report:" in line]


class LauncherCrash(unittest.TestCase):
    def game_folder(self, kind):
        folder = k2wine.temp_folder(self)
        shutil.copy(os.path.join(k2wine.BIN_DIR, "Kelvarn2.exe"), folder)
        for module in MODULES:
            source = "fixture_crashing_game.dll" if module == "Game.dll" else "fixture_module.dll"
            shutil.copy(os.path.join(k2wine.FIXTURE_DIR, source), os.path.join(folder, module))
        if kind:
            with open(os.path.join(folder, "crash.txt"), "w") as f:
                f.write(kind)
        return folder

    def crash(self, folder, **env):
        """The exit code as a Windows parent sees it; a run that does not end fails the test."""
        return int(k2wine.windows_exit_code(
            [k2wine.windows_path(os.path.join(folder, "Kelvarn2.exe"))], **env), 16)

    def test_each_kind_of_crash_leaves_a_dump_and_a_line_and_keeps_its_exit_code(self):
        cases = [
            # kind       exit code    code in the dump  words in the line
            ("main", 0xC0000005, 0xC0000005, "access violation"),
            ("thread", 0xC0000005, 0xC0000005, "access violation"),
            ("overflow", 0xC00000FD, 0xC00000FD, "stack overflow"),
            ("abort", 3, ABORT, "abort"),
            ("terminate", 3, ABORT, "abort"),
            ("purecall", 3, ABORT, "abort"),
        ]
        for kind, exit_code, code, words in cases:
            with self.subTest(kind):
                folder = self.game_folder(kind)
                self.assertEqual(self.crash(folder), exit_code)

                dumps = dumps_in(folder)
                self.assertEqual(len(dumps), 1, dumps)
                self.assertRegex(dumps[0], DUMP_NAME)
                dump = Minidump(os.path.join(folder, "profile", "crashes", dumps[0]))
                thread, dumped_code = dump.exception()
                self.assertEqual(dumped_code, code, hex(dumped_code))
                self.assertIn("Game.dll", [re.split(r"[\\/]", m)[-1] for m in dump.modules()])
                threads = dump.threads()
                self.assertIn(thread, threads)
                # The game thread crashed, not the main thread that waits for it (listed first).
                self.assertEqual(thread != threads[0], kind == "thread", (thread, threads))

                lines = report_lines(folder)
                self.assertEqual(len(lines), 1, error_log(folder))
                self.assertIn(words, lines[0])
                self.assertIn("exception 0x%08X" % code, lines[0])
                self.assertIn("in thread %d," % thread, lines[0])
                self.assertTrue(lines[0].endswith("dump " + dumps[0]), lines[0])
                if code != ABORT:
                    self.assertRegex(lines[0], r" at Game\.dll\+0x[0-9a-f]+ ")

    def test_a_normal_run_leaves_no_dump_and_loads_no_dbghelp(self):
        folder = self.game_folder(None)
        done = k2wine.capture([k2wine.WINERUN, os.path.join(folder, "Kelvarn2.exe")],
                              env=k2wine.environment(WINEDEBUG="+loaddll"), cwd=k2wine.TMP_DIR)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(dumps_in(folder), [])
        self.assertFalse(os.path.exists(os.path.join(folder, "profile")),
                         "installing the handler creates no log and no folder")
        self.assertFalse(loaded_dbghelp(done.stderr), "a normal run loads no dbghelp")

        with open(os.path.join(folder, "crash.txt"), "w") as f:
            f.write("main")
        done = k2wine.capture([k2wine.WINERUN, os.path.join(folder, "Kelvarn2.exe")],
                              env=k2wine.environment(WINEDEBUG="+loaddll"), cwd=k2wine.TMP_DIR)
        self.assertTrue(loaded_dbghelp(done.stderr), "a crash loads dbghelp to write its dump")

    def test_twelve_crashes_leave_the_newest_ten_dumps(self):
        # Ten earlier crashes' dumps, the newest first, whose names sort the other way round from
        # their age; then two real crashes. The two oldest go, not the two first by name.
        folder = self.game_folder("main")
        crashes = os.path.join(folder, "profile", "crashes")
        os.makedirs(crashes)
        earlier = ["Kelvarn2-20261220-120000-%d.dmp" % (891 + i) for i in range(10)]
        for age, name in enumerate(reversed(earlier)):
            path = os.path.join(crashes, name)
            with open(path, "wb") as f:
                f.write(b"MDMP")
            os.utime(path, (time.time() - 3600 + age, time.time() - 3600 + age))
        written = []
        for _ in range(2):
            before = set(dumps_in(folder))
            self.assertEqual(self.crash(folder), 0xC0000005)
            new = set(dumps_in(folder)) - before
            self.assertEqual(len(new), 1, "each crash writes one dump")
            written.append(new.pop())
        self.assertEqual(dumps_in(folder), sorted(earlier[:8] + written))

    def test_without_dbghelp_the_line_is_written_and_the_exit_code_kept(self):
        folder = self.game_folder("main")
        self.assertEqual(self.crash(folder, WINEDLLOVERRIDES="dbghelp="), 0xC0000005)
        self.assertEqual(dumps_in(folder), [])
        lines = report_lines(folder)
        self.assertEqual(len(lines), 1, error_log(folder))
        self.assertIn("exception 0xC0000005 at Game.dll+0x", lines[0])
        self.assertTrue(lines[0].endswith("dump not written"), lines[0])

    def test_with_a_display_the_player_sees_one_box_naming_the_dump(self):
        if not shutil.which("Xvfb") or not shutil.which("xdotool"):
            self.skipTest("Xvfb and xdotool are not installed")
        folder = self.game_folder("main")
        display = start_xvfb(self)
        env = dict(k2wine.environment(DISPLAY=display), WINEPREFIX=display_prefix(self))
        game = subprocess.Popen(["wine", os.path.join(folder, "Kelvarn2.exe")], env=env,
                                cwd=k2wine.TMP_DIR, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: game.poll() is None and game.kill())
        deadline = time.time() + 90
        while not xdotool(env, "search", "--name", "^Kelvarn 2$"):
            self.assertLess(time.time(), deadline, "no box appeared")
            self.assertIsNone(game.poll(), "the game ended without waiting for the player")
            time.sleep(0.2)
        dumps = dumps_in(folder)
        self.assertEqual(len(dumps), 1, "the dump is written before the box is shown")
        self.assertEqual(len(report_lines(folder)), 1, "and so is the line")
        time.sleep(1)
        self.assertIsNone(game.poll(), "the box waits for the player")
        while game.poll() is None:
            self.assertLess(time.time(), deadline, "the box was never answered")
            xdotool(env, "key", "Return")
            time.sleep(0.5)
        self.assertEqual(game.returncode & 0xFF, 0x05, "the access violation's code")


def start_xvfb(test):
    """A display of the test's own; its number is the one Xvfb picks."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=[write], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write)
    test.addCleanup(xvfb.wait, 30)
    test.addCleanup(xvfb.terminate)
    with os.fdopen(read) as f:
        return ":" + f.readline().strip()


def display_prefix(test):
    """A Wine prefix of its own: the shared one's session started without a display, and a
    process that joins it gets no window system."""
    prefix = os.path.join(k2wine.TMP_DIR, "display-wineprefix")
    tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
    subprocess.run([os.path.join(tools, "wineprefix.sh"), prefix], check=True,
                   stdout=subprocess.DEVNULL, timeout=300)
    test.addCleanup(subprocess.run, ["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix))
    return prefix


def xdotool(env, *args):
    return subprocess.run(["xdotool"] + list(args), env=env, capture_output=True,
                          text=True).stdout.split()


class LibraryCrashReport(unittest.TestCase):
    """The handler as a game's own tools use it: crash_report_child, its logs and dumps beside it."""

    def child_folder(self):
        folder = k2wine.temp_folder(self)
        shutil.copy(os.path.join(k2wine.FIXTURE_DIR, "crash_report_child.exe"), folder)
        return folder

    def run_child(self, folder, *args):
        exe = k2wine.windows_path(os.path.join(folder, "crash_report_child.exe"))
        return int(k2wine.windows_exit_code([exe] + list(args)), 16)

    def child_dumps(self, folder):
        return [d for d in dumps_in(folder) if re.match(r"^Child-\d{8}-\d{6}-\d+(-\d+)?\.dmp$", d)]

    def test_reports_on_demand_let_the_program_go_on_and_carry_the_context_once(self):
        folder = self.child_folder()
        code, printed, _ = k2wine.run_tool(
            [os.path.join(folder, "crash_report_child.exe"), "on-demand", "map Rivers, turn 12"])
        self.assertEqual(code, 0)
        paths = printed.split()
        dumps = self.child_dumps(folder)
        self.assertEqual(len(dumps), 2, dumps)
        self.assertEqual(sorted(p.split("\\")[-1] for p in paths), dumps)
        first = Minidump(os.path.join(folder, "profile", "crashes", paths[0].split("\\")[-1]))
        second = Minidump(os.path.join(folder, "profile", "crashes", paths[1].split("\\")[-1]))
        self.assertIn("map Rivers, turn 12", first.comment())
        self.assertEqual(second.comment(), "", "a report uses the context up")
        lines = [line.split(": ", 1)[1] for line in error_log(folder)]
        self.assertEqual(len(lines), 3, lines)
        self.assertTrue(lines[0].startswith("Crash report: checkpoint, exception"), lines)
        self.assertEqual(lines[1], "Crash context: map Rivers, turn 12")
        self.assertTrue(lines[2].startswith("Crash report: second checkpoint, exception"), lines)

    def test_a_fatal_error_writes_a_dump_before_its_box(self):
        folder = self.child_folder()
        self.assertEqual(self.run_child(folder, "fatal"), 1)
        self.assertEqual(len(self.child_dumps(folder)), 1)
        log = error_log(folder)
        self.assertTrue(any("Crash report: fatal error" in line for line in log), log)
        self.assertTrue(any("The map Rivers cannot be read" in line for line in log), log)

    def test_a_crash_while_the_report_is_logged_ends_the_process_with_its_dump(self):
        folder = self.child_folder()
        start = time.time()
        self.assertEqual(self.run_child(folder, "crash-in-output"), 0xC0000005)
        self.assertLess(time.time() - start, 30, "no loop, no wait")
        self.assertEqual(len(self.child_dumps(folder)), 1)
        self.assertEqual(len(report_lines(folder)), 1, "the log file takes the line first")

    def test_a_log_that_another_thread_keeps_busy_costs_the_line_not_the_dump(self):
        folder = self.child_folder()
        start = time.time()
        self.assertEqual(self.run_child(folder, "busy-log"), 0xC0000005)
        self.assertLess(time.time() - start, 30, "the crash did not hang")
        self.assertEqual(len(self.child_dumps(folder)), 1)
        self.assertEqual(report_lines(folder), [])


if __name__ == "__main__":
    unittest.main()
