"""Reading a crash report on Linux: a fixture game crashes under the built Kelvarn2.exe, and the
minidump it leaves is read as a studio reads it, with tools/crash_report.py (what `make
crash-report` runs) and a folder of the release's modules and debug files.

The player's game folder is gone when the dump is read, so that the stack can only come from the
symbols folder. The fixture game is linked at the executable's own image base, which makes the
loader move it: the frames must be placed by the dump's load address, not the file's.
"""
import os
import re
import shutil
import subprocess
import sys
import unittest

import crash_report  # the reader's own parser of the dump's module list
import k2wine
import pe_file

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

TREE = os.path.dirname(k2wine.WINERUN)
SYMBOLS = os.path.join(TREE, "symbols")
CRASHING_GAME = "fixture_moved_game.dll"
MODULES = k2wine.GAME_MODULES
# Where the fixtures' faults are written, once for every crashing fixture.
FAULTS_SOURCE = os.path.join(SOURCE, "tests", "fixtures", "Crashes.h")
# "  #0  Game.dll+0x14bf  WriteNowhere  /…/CrashingGame.cpp:41"
# "  #0  Game.dll+0x34943  ___chkstk_ms": code without debug information, named by its symbol
FRAME = re.compile(r"^  #(\d+) +(\S+)(?:  (\S.*?)(?:  (\S+):(\d+))?)?$")
# "  #3–#503 … repeated 501 times"
FOLD = re.compile(r"^  #(\d+)\u2013#(\d+) \u2026 repeated (\d+) times$")


def source_line(text):
    with open(FAULTS_SOURCE) as f:
        return next(n for n, line in enumerate(f, 1) if text in line)


def stacks(output):
    """{thread id: [(module+offset, function, file, line)]}, and the crashed thread's id"""
    threads, crashed, current = {}, None, None
    for line in output.splitlines():
        m = re.match(r"^Thread (\d+)( \(crashed\))?:$", line)
        if m:
            current = threads.setdefault(int(m.group(1)), [])
            crashed = int(m.group(1)) if m.group(2) else crashed
            continue
        m = FRAME.match(line)
        if m and current is not None:
            current.append((m.group(2), m.group(3), m.group(4), int(m.group(5) or 0)))
    return threads, crashed


class CrashReportOnLinux(unittest.TestCase):
    def crash(self, kind, exit_code=0xC0000005):
        """The dump of the fixture game's crash, moved out of the game folder that is then
        removed, and the error log's report line."""
        folder = k2wine.temp_folder(self)
        game = os.path.join(folder, "game")
        os.makedirs(game)
        shutil.copy(os.path.join(k2wine.BIN_DIR, "Kelvarn2.exe"), game)
        for module in MODULES:
            source = CRASHING_GAME if module == "Game.dll" else "fixture_module.dll"
            shutil.copy(os.path.join(k2wine.FIXTURE_DIR, source), os.path.join(game, module))
        with open(os.path.join(game, "crash.txt"), "w") as f:
            f.write(kind)
        code = int(k2wine.windows_exit_code(
            [k2wine.windows_path(os.path.join(game, "Kelvarn2.exe"))]), 16)
        self.assertEqual(code, exit_code)
        crashes = os.path.join(game, "profile", "crashes")
        dumps = [d for d in os.listdir(crashes) if d.endswith(".dmp")]
        self.assertEqual(len(dumps), 1, dumps)
        dump = os.path.join(folder, dumps[0])
        shutil.move(os.path.join(crashes, dumps[0]), dump)
        with open(os.path.join(game, "profile", "k2_Error.log"), encoding="latin-1") as f:
            line = next(line for line in f if "Crash report:" in line)
        shutil.rmtree(game)

        loaded = {re.split(r"[\\/]", path)[-1]: base
                  for base, _, _, path, _ in crash_report.Minidump(dump).modules()}
        self.assertNotEqual(loaded["Game.dll"],
                            k2wine.image_range(os.path.join(SYMBOLS, CRASHING_GAME))[0],
                            "the loader moved Game.dll away from the image base it asked for")
        return dump, line

    def studio_symbols(self):
        """A studio's folder for the release: the modules as shipped, each beside the debug file
        it names (the fixture's keeps its own name, as Game.dll names it)."""
        folder = os.path.join(k2wine.temp_folder(self), "symbols")
        os.makedirs(folder)
        for shipped, built in [("Kelvarn2.exe", "Kelvarn2.exe"), ("Game.dll", CRASHING_GAME)]:
            shutil.copy(os.path.join(SYMBOLS, built), os.path.join(folder, shipped))
            shutil.copy(os.path.join(SYMBOLS, built + ".debug"), folder)
        return folder

    def run_reader(self, dump, symbols, *options):
        return subprocess.run(
            [sys.executable, os.path.join(SOURCE, "tools", "crash_report.py"),
             "--tree", "%s=%s" % (k2wine.ARCH, TREE), "--symbols", symbols, *options, dump],
            capture_output=True, text=True, timeout=300)

    def read(self, dump, symbols, *options):
        done = self.run_reader(dump, symbols, *options)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_the_crashed_stack_names_the_game_functions_and_their_source_lines(self):
        cases = [
            # kind     the crashed thread's first frames, innermost first: function, file
            ("main", [("WriteNowhere", "Crashes.h"), ("App_Run", "CrashingGame.cpp"),
                      ("RunStartUp(StartUpProbes const&)", "Launcher.cpp")]),
            ("thread", [("WriteNowhere", "Crashes.h"), ("GameThread", "CrashingGame.cpp")]),
        ]
        for kind, expected in cases:
            with self.subTest(kind):
                dump, line = self.crash(kind)
                output = self.read(dump, self.studio_symbols())
                threads, crashed = stacks(output)
                frames = threads[crashed]
                self.assertGreaterEqual(len(frames), len(expected), output)
                for (where, function, path, _), (name, file) in zip(frames, expected):
                    self.assertEqual(function, name, output)
                    self.assertEqual(os.path.basename(path), file, output)
                # The crash is where the handler's own line placed it, on the faulting statement.
                where, _, _, number = frames[0]
                self.assertIn(" at %s " % where, line)
                self.assertEqual(number, source_line("*nowhere = 1;"), output)

    def test_a_stack_overflow_folds_its_recursion_and_shows_the_outermost_frames(self):
        cases = [
            # kind            the innermost frames: frames of 1 KB are made in the function
            ("overflow-small", ["RecurseBy<1024>", "RecurseBy<1024>"]),
            # frames of 4 KB fault in the stack probe, which has no frame of its own
            ("overflow", ["___chkstk_ms", "RecurseBy<4096>", "RecurseBy<4096>"]),
        ]
        for kind, innermost in cases:
            with self.subTest(kind):
                dump, _ = self.crash(kind, 0xC00000FD)
                output = self.read(dump, self.studio_symbols())
                threads, crashed = stacks(output)
                frames = threads[crashed]
                self.assertEqual([f[1] for f in frames[:len(innermost)]], innermost, output)
                folds = [tuple(map(int, m.groups())) for m in map(FOLD.match, output.splitlines())
                         if m]
                self.assertEqual(len(folds), 1, output)
                first, last, times = folds[0]
                self.assertEqual(first, len(innermost), output)
                self.assertEqual(times, last - first + 1, output)
                # A stack of 1 MB holds hundreds of such frames, and winedbg walks 200.
                self.assertGreater(last, 300, output)
                # The walk goes on to the thread's start, numbered on after the folded frames.
                outer = [f[1] for f in frames[len(innermost):]]
                self.assertIn("App_Run", outer, output)
                self.assertIn("RunStartUp(StartUpProbes const&)", outer, output)
                numbers = [int(m.group(1)) for m in map(FRAME.match, output.splitlines()) if m]
                self.assertEqual(numbers, list(range(first)) + list(
                    range(last + 1, last + 1 + len(numbers) - first)), output)

    def test_all_prints_every_thread_and_the_waiting_main_thread_in_the_game(self):
        dump, _ = self.crash("thread")
        threads, crashed = stacks(self.read(dump, self.studio_symbols(), "--all"))
        self.assertEqual([f[1] for f in threads[crashed][:2]], ["WriteNowhere", "GameThread"])
        main = crash_report.Minidump(dump).threads()[0][0]
        self.assertIn(main, threads)
        self.assertIn("App_Run", [f[1] for f in threads[main]], threads[main])
        self.assertEqual(set(threads),
                         {t for t, _ in crash_report.Minidump(dump).threads()})

    def test_the_symbols_of_another_build_name_no_function(self):
        # The same sources built again: another link time in the module's header.
        dump, _ = self.crash("main")
        symbols = self.studio_symbols()
        path = os.path.join(symbols, "Game.dll")
        with open(path, "rb") as f:
            data = bytearray(f.read())
        at = pe_file.PeFile(path).nt_headers_at
        stamp = pe_file.IMAGE_NT_HEADERS.read(data, at).FileHeader.TimeDateStamp
        pe_file.IMAGE_NT_HEADERS.write(data, at, "FileHeader.TimeDateStamp", stamp ^ 1)
        with open(path, "wb") as f:
            f.write(data)
        output = self.read(dump, symbols)
        threads, crashed = stacks(output)
        where, function, _, _ = threads[crashed][0]
        self.assertTrue(where.startswith("Game.dll+0x"), output)
        self.assertIsNone(function, output)
        self.assertRegex(output, r"Game\.dll: .*Game\.dll is of another build than the dump's")

    def test_a_dump_cut_short_is_refused_saying_so(self):
        # A player's dump that reached the studio cut, at each structure the reader reads.
        dump, _ = self.crash("main")
        whole = crash_report.Minidump(dump)
        name_at = crash_report.MD_RAW_MODULE.read(
            whole.data, whole.modules()[0][4]).module_name_rva
        cuts = [
            ("header", 16),
            ("directory", crash_report.MD_RAW_HEADER.size + 4),
            ("system information", whole.stream(crash_report.SYSTEM_INFO) + 2),
            ("module list", whole.stream(crash_report.MODULE_LIST) + 10),
            ("module name", name_at + 6),
        ]
        symbols = self.studio_symbols()
        for structure, length in cuts:
            with self.subTest(structure):
                cut = os.path.join(k2wine.temp_folder(self), "cut.dmp")
                with open(cut, "wb") as f:
                    f.write(whole.data[:length])
                done = self.run_reader(cut, symbols)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertRegex(done.stderr, r"^crash-report: .*lies past the end of the file\n$")


if __name__ == "__main__":
    unittest.main()
