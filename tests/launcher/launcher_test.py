"""The built Kelvarn2.exe under Wine, in a temporary folder with fixture game modules.

Each run is observed three ways: the exit code, the fixture modules' events.log (loads, frees,
the App_Run call) and Wine's relay trace of the boxes, module loads and the mutex.
"""
import os
import pwd
import shutil
import subprocess
import time
import unittest

import k2wine

MODULES = ["Game.dll", "pf.dll", "ps.dll", "mss.dll", "features.dll"]
MUTEX = "Kelvarn 2 mutex {F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}"
ALREADY_RUNNING = ("Another copy of this application is already running.\n"
                   "You cannot run multiple instances of this application simultaneously.")


class Launcher(unittest.TestCase):
    def game_folder(self, exe_name="Kelvarn2.exe", game="fixture_game.dll", without=()):
        folder = k2wine.temp_folder(self)
        shutil.copy(os.path.join(k2wine.BIN_DIR, "Kelvarn2.exe"), os.path.join(folder, exe_name))
        for module in MODULES:
            if module in without:
                continue
            source = game if module == "Game.dll" else "fixture_module.dll"
            shutil.copy(os.path.join(k2wine.FIXTURE_DIR, source), os.path.join(folder, module))
        return folder

    def launch(self, folder, exe_name="Kelvarn2.exe", **env):
        code, calls, _ = k2wine.run([os.path.join(folder, exe_name)], trace=True, **env)
        return code, calls, self.events(folder)

    @staticmethod
    def events(folder):
        try:
            with open(os.path.join(folder, "events.log"), encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    @staticmethod
    def boxes(calls):
        return [(name, args[1], args[2], args[3]) for name, args in calls
                if name in ("MessageBoxA", "MessageBoxW")]

    @staticmethod
    def locks(calls):
        return [(name, args) for name, args in calls
                if name == "CreateMutexW" and args[2].startswith("Kelvarn")]

    def assert_refused(self, calls, events, code, text, caption):
        self.assertEqual(self.boxes(calls), [("MessageBoxA", text, caption, "00000010")])
        self.assertEqual(code, 255, "exit code -1")
        self.assertFalse([e for e in events if e.startswith(("app_run", "free"))], events)

    def test_a_normal_start_runs_the_game_and_frees_its_modules_in_load_order(self):
        folder = self.game_folder()
        code, calls, events = self.launch(folder)
        self.assertEqual(code, 0, "exit code 0 although App_Run returned 42")
        self.assertEqual(self.boxes(calls), [])
        exe_folder = k2wine.windows_path(folder)
        self.assertEqual(events,
                         ["load " + m for m in MODULES] +
                         ["app_run handle=own text=[] cwd=%s Game.dll" % exe_folder] +
                         ["free " + m for m in MODULES])
        loads = [args[0] for name, args in calls if name == "LoadLibraryA"]
        self.assertEqual(loads, MODULES)
        user = pwd.getpwuid(os.getuid()).pw_name
        self.assertEqual([args for _, args in self.locks(calls)],
                         [["00000000", "00000001", MUTEX + user]])
        checks = [i for i, (name, _) in enumerate(calls) if name == "CoCreateInstance"]
        self.assertTrue(checks, "the access check ran")
        self.assertLess(checks[0], calls.index(self.locks(calls)[0]),
                        "the access check runs before the lock is taken")

    def test_the_access_check_frees_its_text_before_com_is_uninitialised(self):
        folder = self.game_folder()
        code, names = k2wine.own_calls([os.path.join(folder, "Kelvarn2.exe")])
        self.assertEqual(code, 0)
        com = [n for n in names if n.startswith(("Co", "Sys"))]
        self.assertEqual(com, ["CoInitialize", "SysAllocString", "CoCreateInstance",
                               "SysFreeString", "CoUninitialize"])

    def test_a_missing_module_is_named_with_its_error_code(self):
        folder = self.game_folder(without=["pf.dll"])
        code, calls, events = self.launch(folder)
        self.assert_refused(calls, events, code,
                            "Can't load specified module - pf.dll, error : 126", "Error")
        self.assertEqual([e for e in events if e.startswith("load")], ["load Game.dll"])
        self.assertIn("exit Game.dll", events, "Game.dll stays loaded until the process ends")
        # A Windows parent sees -1 as 0xFFFFFFFF.
        _, _, printed = k2wine.run([os.path.join(k2wine.FIXTURE_DIR, "exitcode.exe"),
                                    k2wine.windows_path(os.path.join(folder, "Kelvarn2.exe"))])
        self.assertEqual(printed.strip(), "FFFFFFFF")

    def test_a_first_module_without_app_run_is_invalid(self):
        folder = self.game_folder(game="fixture_module.dll")
        code, calls, events = self.launch(folder)
        self.assert_refused(calls, events, code, "Invalid module - Game.dll", "Error")
        self.assertEqual([e for e in events if e.startswith("load")], ["load " + m for m in MODULES])

    def test_operating_systems_before_windows_2000_or_outside_nt_are_refused(self):
        for version in ("win98", "nt40"):
            with self.subTest(version):
                exe = "Kelvarn2_%s.exe" % version  # the prefix reports this version to this name
                folder = self.game_folder(exe_name=exe)
                code, calls, events = self.launch(folder, exe)
                self.assert_refused(calls, events, code, "This OS version is not supported!",
                                    "FATAL ERROR")
                self.assertEqual(events, [])

    def test_windows_xp_starts_without_asking_the_game_explorer(self):
        folder = self.game_folder(exe_name="Kelvarn2_winxp.exe")
        code, calls, events = self.launch(folder, "Kelvarn2_winxp.exe")
        self.assertEqual(code, 0)
        self.assertIn("free features.dll", events)
        self.assertEqual([c for c in calls if c[0] == "CoCreateInstance"], [])

    def test_a_game_explorer_that_denies_access_refuses_the_launch(self):
        folder = self.game_folder()
        deny = os.path.join(k2wine.FIXTURE_DIR, "fixture_gameexplorer_deny.dll")
        with k2wine.com_server(k2wine.GAME_EXPLORER_CLSID, deny):
            code, calls, events = self.launch(folder)
        self.assert_refused(calls, events, code, "You are not allowed to launch this game!",
                            "FATAL ERROR")
        self.assertEqual(events, [])
        self.assertEqual(self.locks(calls), [], "a refused user takes no lock")

    def test_a_missing_game_explorer_lets_the_game_start(self):
        folder = self.game_folder()
        code, calls, events = self.launch(folder, WINEDLLOVERRIDES="gameux=")
        self.assertEqual(code, 0)
        self.assertEqual(self.boxes(calls), [])
        self.assertIn("free Game.dll", events)

    def test_a_second_start_of_the_same_user_shows_the_wide_box_and_loads_nothing(self):
        folder = self.game_folder()
        open(os.path.join(folder, "hold"), "w").close()
        first = subprocess.Popen([k2wine.WINERUN, os.path.join(folder, "Kelvarn2.exe")],
                                 env=k2wine.environment(), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            deadline = time.time() + 60
            while "holding Game.dll" not in self.events(folder):
                self.assertLess(time.time(), deadline, "the first instance never reached App_Run")
                self.assertIsNone(first.poll(), "the first instance ended early")
                time.sleep(0.1)
            before = self.events(folder)
            code, calls, _ = k2wine.run([os.path.join(folder, "Kelvarn2.exe")], trace=True)
            self.assertEqual(code, 0)
            self.assertEqual(self.boxes(calls),
                             [("MessageBoxW", ALREADY_RUNNING, "Kelvarn 2", "00000010")])
            self.assertEqual([c for c in calls if c[0] == "LoadLibraryA"], [])
            self.assertEqual(self.events(folder), before, "the second start loaded no module")
        finally:
            open(os.path.join(folder, "release"), "w").close()
            self.assertEqual(first.wait(timeout=60), 0)


if __name__ == "__main__":
    unittest.main()
