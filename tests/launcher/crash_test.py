"""Crash reports: the built Kelvarn2.exe under Wine with a game module that crashes on demand, and
the library's handler in a program of its own.

Each crash is observed by its exit code as a Windows parent sees it, the minidump and the text it
leaves in profile\\crashes (the dump read by the small reader below), the error log's line and the
player's box in Wine's relay trace.
"""
import bisect
import concurrent.futures
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import unittest

import k2wine
import pe_file

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import crash_report  # noqa: E402  (the dump reader of make crash-report)

MODULES = k2wine.GAME_MODULES
WATCHER = "Kelvarn2Watcher.exe"
DUMP_NAME = re.compile(r"^Kelvarn2-\d{8}-\d{6}-\d+(-\d+)?\.dmp$")
# A crash ends by itself within this long, report included.
CRASH_SECONDS = 30
# Whatever the crashed thread holds, the game ends within this long of a crash.
DEADLINE_SECONDS = 15
# How much later than the same report without a watcher one with a watcher that is never used may
# come: the game waits 3 s at a crash for a watcher still being started.
WAITED_FOR_NOTHING = 1.5
ABORT = 0x40000015  # what Windows reports for abort, std::terminate and a pure virtual call
# From a crash to its line, through the watcher: well under a second under Wine for either
# architecture, on a busy machine too (a 64-bit report took 7 to 12 s when each function's unwind
# data was read on its own).
REPORT_SECONDS = 5
BOX_TEXT = ("Kelvarn 2 has stopped because of an error.\n"
            "A report for the developers was saved as:")

COMMENT_A = 10
MEMORY_LIST = 5
IMAGE_DIRECTORY_ENTRY_EXCEPTION = 3


class Minidump(crash_report.Minidump):
    """The reader that `make crash-report` uses, with what only the tests ask of a dump."""

    def assert_whole(self, test):
        """The stream directory and every stream it names lie inside the file."""
        _, _, count, directory = struct.unpack_from("<4sIII", self.data, 0)
        test.assertLessEqual(directory + 12 * count, len(self.data), "the directory is cut")
        for kind, (rva, size) in self.streams.items():
            test.assertLessEqual(rva + size, len(self.data), "stream %d is cut" % kind)
        test.assertIn(crash_report.EXCEPTION, self.streams)

    def thread_ids(self):
        return [thread for thread, _ in self.threads()]

    def module_names(self):
        return [re.split(r"[\\/]", path)[-1] for _, _, _, path, _ in self.modules()]

    def comment(self):
        rva, size = self.streams.get(COMMENT_A, (0, 0))
        return bytes(self.data[rva:rva + size]).decode("latin-1").rstrip("\0")

    def memory(self, address, size):
        """The bytes at `address` as the memory list holds them, or None."""
        if not hasattr(self, "ranges"):
            rva, _ = self.streams.get(MEMORY_LIST, (0, 0))
            count = struct.unpack_from("<I", self.data, rva)[0] if rva else 0
            self.ranges = sorted(struct.unpack_from("<QII", self.data, rva + 4 + 16 * i)
                                 for i in range(count))
        for start, length, at in self.ranges[:bisect.bisect_right(self.ranges, (address, 2**32))]:
            if address + size <= start + length:
                return bytes(self.data[at + address - start:at + address - start + size])
        return None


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


def report_text(folder, dump):
    with open(os.path.join(folder, "profile", "crashes", dump[:-4] + ".txt"),
              encoding="latin-1", newline="") as f:
        return f.read()


def folder_limit():
    """The longest game folder the setup accepts: the installer's K2_FOLDER_LIMIT where an include
    file defines it."""
    installer = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "installer")
    for include in sorted(glob.glob(os.path.join(installer, "**", "*.nsh"), recursive=True)):
        with open(include, encoding="latin-1") as f:
            found = re.search(r"^\s*!define\s+K2_FOLDER_LIMIT\s+(\d+)", f.read(), re.MULTILINE)
        if found:
            return int(found.group(1))
    return 196


def live_watchers(folder):
    """The watcher processes started from the game folder that still run (their ended processes
    that no parent has reaped aside)."""
    seen = subprocess.run(["ps", "-eo", "stat=,args="], capture_output=True, text=True).stdout
    place = k2wine.windows_path(os.path.join(folder, WATCHER))
    return [line for line in seen.splitlines()
            if place in line and not line.lstrip().startswith("Z")]


def line_seconds(line):
    """When a log line was written, in seconds since the game's start."""
    return float(line.split(":", 1)[0])


def boxes(stderr):
    return [(args[1], args[2]) for name, args in k2wine.parse_calls(stderr)
            if name == "MessageBoxW"]


# Each kind of crash the fixture game has, a test of its own (test_kind_<kind>).
KINDS = [
    # kind       exit code    code in the dump  words in the line
    ("main", 0xC0000005, 0xC0000005, "access violation"),
    ("thread", 0xC0000005, 0xC0000005, "access violation"),
    ("overflow", 0xC00000FD, 0xC00000FD, "stack overflow"),
    ("overflow-small", 0xC00000FD, 0xC00000FD, "stack overflow"),
    ("thread-overflow", 0xC00000FD, 0xC00000FD, "stack overflow"),
    ("abort", 3, ABORT, "abort"),
    ("terminate", 3, ABORT, "std::terminate"),
    ("exception", 3, ABORT,
     'uncaught exception std::runtime_error "the map "north" could not be read"'),
    ("purecall", 3, ABORT, "pure virtual call"),
    ("output-overflow", 0xC00000FD, 0xC00000FD, "stack overflow"),
    ("output-access", 0xC0000005, 0xC0000005, "access violation"),
    ("heap-locked", 0xC0000005, 0xC0000005, "access violation"),
    ("two-threads", 0xC0000005, 0xC0000005, "access violation"),
    ("box-thread", 0xC0000005, 0xC0000005, "access violation"),
]
# The kinds that crash a game thread, not the main thread that waits for it.
ON_GAME_THREAD = ("thread", "thread-overflow", "two-threads", "box-thread")


class LauncherCrash(unittest.TestCase):
    def game_folder(self, kind, folder=None, watcher=True):
        folder = folder or k2wine.temp_folder(self)
        shutil.copy(os.path.join(k2wine.BIN_DIR, "Kelvarn2.exe"), folder)
        if watcher:
            shutil.copy(os.path.join(k2wine.BIN_DIR, WATCHER), folder)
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

    def crash_traced(self, folder):
        """(exit code, seconds taken, the boxes shown) of a crash with a relay trace."""
        start = time.time()
        code, printed, stderr = k2wine.run_tool(
            [os.path.join(k2wine.FIXTURE_DIR, "exitcode.exe"),
             k2wine.windows_path(os.path.join(folder, "Kelvarn2.exe"))], WINEDEBUG="+relay")
        self.assertEqual(code, 0, printed)
        return int(printed.strip(), 16), time.time() - start, boxes(stderr)

    def assert_one_report(self, folder, code):
        """Exactly one dump, whole, of the exception `code`, with its text; returns the dump."""
        dumps = [d for d in dumps_in(folder) if d.endswith(".dmp")]
        self.assertEqual(len(dumps), 1, dumps_in(folder))
        self.assertRegex(dumps[0], DUMP_NAME)
        self.assertEqual(sorted(dumps_in(folder)), [dumps[0], dumps[0][:-4] + ".txt"],
                         "the dump, its text and nothing else")
        dump = Minidump(os.path.join(folder, "profile", "crashes", dumps[0]))
        dump.assert_whole(self)
        self.assertEqual(dump.exception()[1], code, hex(dump.exception()[1]))
        text = report_text(folder, dumps[0])
        self.assertTrue(text.startswith("Crash report: "), text)
        self.assertIn("exception 0x%08X" % code, text.splitlines()[0])
        self.assertIn("\nDump: %s\r\n" % dumps[0], text)
        return dumps[0], dump

    def assert_unwind_data(self, folder, dump):
        """Each function of the game's own modules has its unwind data in the dump (the UNWIND_INFO
        that its entry in the module's exception directory names, with its codes): what a 64-bit
        stack is walked with. A 32-bit module has none."""
        loaded = {re.split(r"[\\/]", path)[-1]: base for base, _, _, path, _ in dump.modules()}
        for module in ["Kelvarn2.exe"] + MODULES:
            image = pe_file.PeFile(os.path.join(folder, module), whole=True)
            rva, size = image.directory(IMAGE_DIRECTORY_ENTRY_EXCEPTION)
            self.assertEqual(size > 0, k2wine.ARCH == "x64", module)
            at = image.rva_to_offset(rva)
            for _, _, unwind in struct.iter_unpack("<III", image.data[at:at + size]):
                head = dump.memory(loaded[module] + unwind, 4)
                self.assertIsNotNone(head, "%s+0x%x" % (module, unwind))
                self.assertIsNotNone(dump.memory(loaded[module] + unwind, 4 + 2 * head[2]),
                                     "%s+0x%x" % (module, unwind))

    def take_fatal_error_report(self, folder):
        """The report that Game.dll's FatalError wrote before its box, through the launcher's
        handler: checked, then taken out of the folder; returns its log lines."""
        crashes = os.path.join(folder, "profile", "crashes")
        texts = [d for d in dumps_in(folder) if d.endswith(".txt") and
                 "fatal error" in report_text(folder, d[:-4] + ".dmp").splitlines()[0]]
        self.assertEqual(len(texts), 1, dumps_in(folder))
        name = texts[0][:-4] + ".dmp"
        Minidump(os.path.join(crashes, name)).assert_whole(self)
        for taken in (name, texts[0]):
            os.remove(os.path.join(crashes, taken))
        lines = [line for line in report_lines(folder) if "fatal error" in line]
        self.assertEqual(len(lines), 1, error_log(folder))
        self.assertTrue(lines[0].endswith("dump " + name), lines[0])
        return lines

    def check_kind(self, kind, exit_code, code, words):
        """One row of KINDS: the crash, its dump, its text, its line and its box."""
        folder = self.game_folder(kind)
        exited, seconds, shown = self.crash_traced(folder)
        self.assertEqual(exited, exit_code)
        self.assertLess(seconds, CRASH_SECONDS)
        fatal = []
        if kind == "box-thread":
            fatal = self.take_fatal_error_report(folder)

        name, dump = self.assert_one_report(folder, code)
        self.assertIn(words, report_text(folder, name).splitlines()[0])
        dumps = [name]
        thread, dumped_code = dump.exception()
        # The player's box names the dump that was written.
        path = k2wine.windows_path(os.path.join(folder, "profile", "crashes", name))
        self.assertEqual([box for box in shown if box[1] == "Kelvarn 2"],
                         [(BOX_TEXT + "\n\n" + path, "Kelvarn 2")], shown)
        self.assertIn("Game.dll", dump.module_names())
        threads = dump.thread_ids()
        self.assertIn(thread, threads)
        # The game thread crashed, not the main thread that waits for it (listed first).
        self.assertEqual(thread != threads[0], kind in ON_GAME_THREAD, (thread, threads))

        lines = [line for line in report_lines(folder) if line not in fatal]
        self.assertEqual(len(lines), 1, error_log(folder))
        self.assertIn(words, lines[0])
        self.assertIn("exception 0x%08X" % code, lines[0])
        self.assertIn("in thread %d," % thread, lines[0])
        self.assertTrue(lines[0].endswith("dump " + dumps[0]), lines[0])
        if code != ABORT:
            self.assertRegex(lines[0], r" at Game\.dll\+0x[0-9a-f]+ ")
        self.assert_unwind_data(folder, dump)

    def test_a_crash_holding_the_heap_from_the_start_ends_in_time_with_its_line(self):
        # App_Run takes the heap's lock and faults while the handler may still be preparing its
        # reports (the watcher not yet started): the deadline ends the game all the same.
        for delay in (0, 10, 20):
            with self.subTest(delay=delay):
                folder = self.game_folder("heap-early-%d" % delay)
                self.assertEqual(self.crash(folder), 0xC0000005)
                # From the crash on, whatever the game's start took on a loaded machine.
                seconds = time.time() - os.path.getmtime(os.path.join(folder, "crashing.txt"))
                self.assertLess(seconds, DEADLINE_SECONDS)
                lines = report_lines(folder)
                self.assertEqual(len(lines), 1, error_log(folder))
                self.assertIn("access violation, exception 0xC0000005 at ", lines[0])
                texts = [d for d in dumps_in(folder) if d.endswith(".txt")]
                self.assertEqual(len(texts), 1, dumps_in(folder))
                self.assertTrue(report_text(folder, texts[0][:-4] + ".dmp").startswith(
                    "Crash report: access violation, exception 0xC0000005"))
                self.assertEqual(live_watchers(folder), [], "the watcher ends with the game")
                sys.stderr.write("heap held from %d ms: %.1f s, %s\n" % (delay, seconds, lines[0]))

    def test_a_report_through_the_watcher_reaches_the_log_within_seconds(self):
        # The game holds its heap, so the watcher writes the dump; the game's last line and the
        # crash's share the log's clock.
        folder = self.game_folder("logged-heap-locked")
        self.assertEqual(self.crash(folder), 0xC0000005)
        _, dump = self.assert_one_report(folder, 0xC0000005)
        stamps = [(float(line.split(": ", 1)[0]), line) for line in error_log(folder)]
        faulted = [stamp for stamp, line in stamps if line.endswith(": App_Run faults now")]
        reported = [stamp for stamp, line in stamps if "Crash report: access violation" in line]
        self.assertEqual((len(faulted), len(reported)), (1, 1), error_log(folder))
        seconds = reported[0] - faulted[0]
        sys.stderr.write("from the crash to its line through the watcher: %.2f s\n" % seconds)
        self.assertLess(seconds, REPORT_SECONDS)
        self.assert_unwind_data(folder, dump)

    def test_a_watcher_that_does_not_answer_leaves_the_report_to_the_game(self):
        folder = self.game_folder("watcher-stopped")
        code, seconds, shown = self.crash_traced(folder)
        self.assertEqual(code, 0xC0000005)
        self.assertLess(seconds, DEADLINE_SECONDS)
        name, _ = self.assert_one_report(folder, 0xC0000005)
        lines = report_lines(folder)
        self.assertEqual(len(lines), 1, error_log(folder))
        self.assertTrue(lines[0].endswith("dump " + name), lines[0])
        path = k2wine.windows_path(os.path.join(folder, "profile", "crashes", name))
        self.assertEqual([box for box in shown if box[1] == "Kelvarn 2"],
                         [(BOX_TEXT + "\n\n" + path, "Kelvarn 2")], shown)
        self.assertEqual(live_watchers(folder), [])

    def test_a_late_answer_to_an_earlier_report_is_never_taken_for_a_later_one(self):
        # The watcher misses a checkpoint's report and goes on afterwards; then the game faults.
        folder = self.game_folder("watcher-late")
        code, seconds, shown = self.crash_traced(folder)
        self.assertEqual(code, 0xC0000005)
        self.assertLess(seconds, CRASH_SECONDS)
        files = dumps_in(folder)
        dumps = [d for d in files if d.endswith(".dmp")]
        self.assertEqual(len(dumps), 2, files)
        self.assertEqual(files, sorted(dumps + [d[:-4] + ".txt" for d in dumps]),
                         "whole dumps with their texts, nothing left half written")
        lines = report_lines(folder)
        self.assertEqual(len(lines), 2, error_log(folder))
        self.assertIn("Crash report: checkpoint, ", lines[0])
        self.assertIn("access violation, exception 0xC0000005 at Game.dll+0x", lines[1])
        crashed = lines[1].rsplit("dump ", 1)[1]
        dump = Minidump(os.path.join(folder, "profile", "crashes", crashed))
        dump.assert_whole(self)
        self.assertEqual(dump.exception()[1], 0xC0000005)
        self.assertTrue(report_text(folder, crashed).startswith(
            "Crash report: access violation"))
        path = k2wine.windows_path(os.path.join(folder, "profile", "crashes", crashed))
        self.assertEqual([box for box in shown if box[1] == "Kelvarn 2"],
                         [(BOX_TEXT + "\n\n" + path, "Kelvarn 2")], shown)

    def test_players_crashing_at_once_into_one_folder_each_keep_their_own_report(self):
        # Five players, each in a Wine prefix of their own (so the same process ids come up), with
        # a foreign temporary file in the folder that no report made.
        players = 5
        folder = self.game_folder("main")
        crashes = os.path.join(folder, "profile", "crashes")
        os.makedirs(crashes)
        with open(os.path.join(crashes, "Kelvarn2-draft.tmp"), "w") as f:
            f.write("a player's notes")
        prefixes = [player_prefix(self, n) for n in range(players)]
        with concurrent.futures.ThreadPoolExecutor(players) as pool:
            codes = list(pool.map(lambda prefix: self.crash(folder, K2_PREFIX=prefix), prefixes))
        self.assertEqual(codes, [0xC0000005] * players)
        files = dumps_in(folder)
        dumps = [d for d in files if d.endswith(".dmp")]
        self.assertEqual(len(dumps), players, [report_text(folder, d[:-4] + ".dmp")
                                               for d in files if d.endswith(".txt")])
        self.assertEqual(files, sorted(dumps + [d[:-4] + ".txt" for d in dumps] +
                                       ["Kelvarn2-draft.tmp"]))
        for name in dumps:
            dump = Minidump(os.path.join(crashes, name))
            dump.assert_whole(self)
            self.assertEqual(dump.exception()[1], 0xC0000005)
            self.assertIn("\nDump: %s\r\n" % name, report_text(folder, name))
        lines = report_lines(folder)
        self.assertEqual(sorted(line.rsplit("dump ", 1)[1] for line in lines), dumps,
                         error_log(folder))

    def test_another_program_under_the_watchers_name_is_not_used_nor_left_running(self):
        # Each fixture leaves "<its file>.ran" when it runs. Its crash is reported as without a
        # watcher, as soon: the line's stamp (seconds since the game's start) set beside that of
        # a game with no watcher at all, in the same run.
        baseline = self.game_folder("main", watcher=False)
        self.assertEqual(self.crash(baseline), 0xC0000005)
        alone = line_seconds(report_lines(baseline)[0])
        for fixture in ("foreign_watcher.exe", "older_watcher.exe"):
            for kind in (None, "main"):
                with self.subTest(fixture=fixture, kind=kind):
                    folder = self.game_folder(kind)
                    shutil.copy(os.path.join(k2wine.FIXTURE_DIR, fixture),
                                os.path.join(folder, WATCHER))
                    self.assertEqual(self.crash(folder), 0xC0000005 if kind else 0)
                    self.assertFalse(os.path.exists(os.path.join(folder, WATCHER + ".ran")),
                                     "it was started")
                    self.assertEqual(live_watchers(folder), [], "nothing it started is left")
                    if kind:
                        name, _ = self.assert_one_report(folder, 0xC0000005)
                        line = report_lines(folder)[0]
                        self.assertTrue(line.endswith("dump " + name))
                        self.assertLess(line_seconds(line), alone + WAITED_FOR_NOTHING, line)
                        sys.stderr.write("%s in the watcher's place: line at %.2f s, %.2f s "
                                         "without a watcher\n" % (fixture, line_seconds(line),
                                                                    alone))

    def test_a_start_that_logs_nothing_leaves_the_previous_logs_as_they_were(self):
        # The previous run's logs stay in place, not moved to .old, when nothing is logged: a
        # game that ends normally, and a start refused for a missing module.
        for missing in (None, "pf.dll"):
            with self.subTest(missing=missing):
                folder = self.game_folder(None)
                if missing:
                    os.remove(os.path.join(folder, missing))
                profile = os.path.join(folder, "profile")
                os.makedirs(profile)
                for log in ("k2_Debug.log", "k2_Error.log"):
                    with open(os.path.join(profile, log), "w") as f:
                        f.write("0.1000: the previous run\r\n")
                expected = 0xFFFFFFFF if missing else 0
                self.assertEqual(self.crash(folder), expected)
                self.assertEqual(sorted(os.listdir(profile)), ["k2_Debug.log", "k2_Error.log"])
                self.assertEqual(error_log(folder), ["0.1000: the previous run"])

    def test_dbghelp_comes_from_the_system_folder_only_never_from_beside_the_game(self):
        folder = self.game_folder(None)
        shutil.copy(os.path.join(k2wine.FIXTURE_DIR, "fixture_module.dll"),
                    os.path.join(folder, "dbghelp.dll"))
        planted = re.escape(k2wine.windows_path(os.path.join(folder, "dbghelp.dll")))
        planted = re.compile(r'Loaded L"%s"' % planted.replace(r"\\", r"\\\\"), re.IGNORECASE)
        done = k2wine.capture([k2wine.WINERUN, os.path.join(folder, "Kelvarn2.exe")],
                              env=k2wine.environment(WINEDEBUG="+loaddll"), cwd=k2wine.TMP_DIR)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(dumps_in(folder), [])
        self.assertIsNone(planted.search(done.stderr))

        with open(os.path.join(folder, "crash.txt"), "w") as f:
            f.write("main")
        done = k2wine.capture([k2wine.WINERUN, os.path.join(folder, "Kelvarn2.exe")],
                              env=k2wine.environment(WINEDEBUG="+loaddll"), cwd=k2wine.TMP_DIR)
        self.assertTrue(loaded_dbghelp(done.stderr), "a crash's dump needs dbghelp")
        self.assertIsNone(planted.search(done.stderr), "the copy beside the game is never loaded")
        self.assert_one_report(folder, 0xC0000005)

    def test_twelve_crashes_leave_the_newest_ten_dumps(self):
        # Ten earlier crashes' dumps, the newest first, whose names sort the other way round from
        # their age; then two real crashes. The two oldest go, not the two first by name.
        folder = self.game_folder("main")
        crashes = os.path.join(folder, "profile", "crashes")
        os.makedirs(crashes)
        earlier = ["Kelvarn2-20261220-120000-%d.dmp" % (891 + i) for i in range(10)]
        for age, name in enumerate(reversed(earlier)):
            # Each with its text, written a moment before its dump.
            for path, moment in ((os.path.join(crashes, name[:-4] + ".txt"), age - 0.5),
                                 (os.path.join(crashes, name), age)):
                with open(path, "wb") as f:
                    f.write(b"MDMP")
                os.utime(path, (time.time() - 3600 + moment, time.time() - 3600 + moment))
        # What a report killed half-way left an hour ago.
        left = os.path.join(crashes, "Kelvarn2-20261220-110000-42.dmp.tmp")
        with open(left, "wb") as f:
            f.write(b"MDMP")
        os.utime(left, (time.time() - 3600, time.time() - 3600))
        written = []
        for _ in range(2):
            before = set(dumps_in(folder))
            self.assertEqual(self.crash(folder), 0xC0000005)
            new = set(d for d in dumps_in(folder) if d.endswith(".dmp")) - before
            self.assertEqual(len(new), 1, "each crash writes one dump")
            written.append(new.pop())
        kept = earlier[:8] + written
        self.assertEqual(dumps_in(folder), sorted(kept + [d[:-4] + ".txt" for d in kept]))

    def test_without_dbghelp_the_line_is_written_and_the_exit_code_kept(self):
        folder = self.game_folder("main")
        self.assertEqual(self.crash(folder, WINEDLLOVERRIDES="dbghelp="), 0xC0000005)
        texts = dumps_in(folder)
        self.assertEqual(len(texts), 1, texts)
        self.assertTrue(texts[0].endswith(".txt"), texts)
        lines = report_lines(folder)
        self.assertEqual(len(lines), 1, error_log(folder))
        self.assertIn("exception 0xC0000005 at Game.dll+0x", lines[0])
        self.assertTrue(lines[0].endswith("dump not written: dbghelp.dll is missing"), lines[0])
        self.assertIn("\nDump: not written: dbghelp.dll is missing\r\n",
                      report_text(folder, texts[0][:-4] + ".dmp"))

    def test_a_full_disk_leaves_no_cut_dump_and_the_line_says_why(self):
        folder = self.game_folder("overflow")  # a dump of about 2 MB
        crashes = os.path.join(folder, "profile", "crashes")
        os.makedirs(crashes)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "k2", crashes],
                              capture_output=True, text=True)
        if done.returncode != 0:
            self.skipTest("no small file system can be mounted here: %s" % done.stderr)
        self.addCleanup(subprocess.run, ["umount", "-l", crashes])
        start = time.time()
        self.assertEqual(self.crash(folder), 0xC00000FD)
        self.assertLess(time.time() - start, CRASH_SECONDS)
        self.assertEqual([d for d in dumps_in(folder) if not d.endswith(".txt")], [],
                         "no dump and no temporary file is left")
        lines = report_lines(folder)
        self.assertEqual(len(lines), 1, error_log(folder))
        self.assertIn(", dump not written: the disk is full (", lines[0])

    def test_a_game_folder_as_long_as_the_setup_accepts_gets_its_report(self):
        limit = folder_limit()
        base = k2wine.temp_folder(self)
        # Windows sees "Z:" and the Unix path: fill the rest with folders of at most 100 characters.
        folder = base
        while len(k2wine.windows_path(folder)) < limit:
            room = limit - len(k2wine.windows_path(folder)) - 1
            folder = os.path.join(folder, "l" * min(room, 100))
        self.assertEqual(len(k2wine.windows_path(folder)), limit)
        os.makedirs(folder)
        self.game_folder("main", folder)
        self.assertEqual(self.crash(folder), 0xC0000005)
        name, _ = self.assert_one_report(folder, 0xC0000005)
        self.assertTrue(report_lines(folder)[0].endswith("dump " + name))

    def test_without_the_watcher_the_game_writes_its_report_itself(self):
        folder = self.game_folder("main", watcher=False)
        self.assertEqual(self.crash(folder), 0xC0000005)
        name, _ = self.assert_one_report(folder, 0xC0000005)
        self.assertTrue(report_lines(folder)[0].endswith("dump " + name))

    def test_a_filter_a_module_installed_in_dllmain_runs_after_the_report(self):
        folder = self.game_folder("chained")
        self.assertEqual(self.crash(folder), 0xC0000005)
        self.assert_one_report(folder, 0xC0000005)
        with open(os.path.join(folder, "filter.txt")) as f:
            self.assertEqual(f.read().strip(), "module filter ran: 1 dumps, 1 texts")

    def test_a_fault_in_dllmain_is_reported_where_the_platform_hands_it_on(self):
        folder = self.game_folder("dllmain")
        code = self.crash(folder)
        if code == 0xFFFFFFFF and not dumps_in(folder):
            self.skipTest("the loader catches a fault in DllMain and fails the load (Wine does): "
                          "no filter sees it")
        self.assertEqual(code, 0xC0000005)
        self.assert_one_report(folder, 0xC0000005)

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
        dumps = [d for d in dumps_in(folder) if d.endswith(".dmp")]
        self.assertEqual(len(dumps), 1, "the dump is written before the box is shown")
        self.assertEqual(len(report_lines(folder)), 1, "and so is the line")
        time.sleep(1)
        self.assertIsNone(game.poll(), "the box waits for the player")
        while game.poll() is None:
            self.assertLess(time.time(), deadline, "the box was never answered")
            xdotool(env, "key", "Return")
            time.sleep(0.5)
        self.assertEqual(game.returncode & 0xFF, 0x05, "the access violation's code")


def kind_test(row):
    return lambda self: self.check_kind(*row)


for _row in KINDS:
    setattr(LauncherCrash, "test_kind_" + _row[0].replace("-", "_"), kind_test(_row))


def player_prefix(test, number):
    """A Wine prefix for one more player, made from the build's (kept for later runs)."""
    prefix = os.path.join(k2wine.TMP_DIR, "player-%d-wineprefix" % number)
    tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
    subprocess.run([os.path.join(tools, "wineprefix.sh"), prefix, os.environ["WINEPREFIX"]],
                   check=True, stdout=subprocess.DEVNULL, timeout=300)
    test.addCleanup(subprocess.run, ["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix))
    return prefix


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
    """A Wine prefix of its own, made from the build's: the shared one's session started without a
    display, and a process that joins it gets no window system."""
    prefix = os.path.join(k2wine.TMP_DIR, "display-wineprefix")
    tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
    subprocess.run([os.path.join(tools, "wineprefix.sh"), prefix, os.environ["WINEPREFIX"]],
                   check=True, stdout=subprocess.DEVNULL, timeout=300)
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

    def test_a_stack_overflow_inside_an_output_leaves_the_dump_and_its_line(self):
        # The crashed thread holds the log's lock, stopped until its report is done: the line goes
        # to the files past the lock, without waiting for it.
        folder = self.child_folder()
        start = time.time()
        self.assertEqual(self.run_child(folder, "overflow-in-output"), 0xC00000FD)
        self.assertLess(time.time() - start, CRASH_SECONDS, "the report did not wait for the log")
        dumps = [d for d in self.child_dumps(folder)]
        self.assertEqual(len(dumps), 1)
        Minidump(os.path.join(folder, "profile", "crashes", dumps[0])).assert_whole(self)
        lines = report_lines(folder)
        self.assertEqual(len(lines), 1, error_log(folder))
        self.assertIn("stack overflow", lines[0])
        self.assertIn("Error log: the crash line was written", report_text(folder, dumps[0]))

    def test_annotations_stay_until_changed_and_reach_the_text_and_the_dump(self):
        folder = self.child_folder()
        self.assertEqual(self.run_child(folder, "annotated"), 0xC0000005)
        dumps = self.child_dumps(folder)
        self.assertEqual(len(dumps), 1)
        text = report_text(folder, dumps[0])
        expected = "Crash context: saving the game\r\nmap: Lakes\r\nbuild: 1.0.0-test\r\n"
        self.assertIn(expected, text)
        self.assertNotIn("turn:", text, "a removed annotation")
        comment = Minidump(os.path.join(folder, "profile", "crashes", dumps[0])).comment()
        self.assertEqual(comment, expected)

    def test_a_line_break_in_an_annotation_or_the_context_cannot_forge_a_line(self):
        folder = self.child_folder()
        self.assertEqual(self.run_child(folder, "forged"), 0xC0000005)
        dumps = self.child_dumps(folder)
        self.assertEqual(len(dumps), 1)
        text = report_text(folder, dumps[0])
        self.assertIn("Crash context: saving Dump: forged.dmp\r\n", text)
        self.assertIn("note: Ann  Dump: forged.dmp\r\n", text)
        self.assertEqual([line for line in text.split("\r\n") if line.startswith("Dump:")],
                         ["Dump: " + dumps[0]], text)
        logged = [line.split(": ", 1)[1] for line in error_log(folder)]
        self.assertIn("Crash context: saving Dump: forged.dmp", logged)
        self.assertEqual([line for line in logged if line.startswith("Dump:")], [], logged)

    def test_a_crash_holding_the_heap_as_the_handler_is_installed_ends_in_time(self):
        # The threads the handler starts are past their own start, which takes the heap, before
        # the program goes on: the deadline's ends the process.
        for _ in range(3):
            folder = self.child_folder()
            start = time.time()
            self.assertEqual(self.run_child(folder, "heap-at-install"), 0xC0000005)
            self.assertLess(time.time() - start, DEADLINE_SECONDS + 5)
            self.assertEqual(len(report_lines(folder)), 1, error_log(folder))

    def test_installing_the_handler_leaves_the_runtime_error_mode_as_it_was(self):
        folder = self.child_folder()
        code, printed, _ = k2wine.run_tool(
            [os.path.join(folder, "crash_report_child.exe"), "error-mode"])
        self.assertEqual(code, 0)
        before, after = printed.split()
        self.assertEqual(after, before)

    def test_a_log_that_another_thread_keeps_busy_still_takes_the_line_and_the_dump(self):
        # The crash's line goes to the files past the log's lock and its objects.
        folder = self.child_folder()
        start = time.time()
        self.assertEqual(self.run_child(folder, "busy-log"), 0xC0000005)
        self.assertLess(time.time() - start, 30, "the crash did not hang")
        dumps = self.child_dumps(folder)
        self.assertEqual(len(dumps), 1)
        self.assertEqual(len(report_lines(folder)), 1, error_log(folder))
        self.assertIn("Error log: the crash line was written", report_text(folder, dumps[0]))


if __name__ == "__main__":
    unittest.main()
