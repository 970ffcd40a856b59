"""GameSetup.exe end to end, once per command, as an installer would run it.

Success lines go to stdout; every failure is one line on stderr and a non-zero exit code, which a
shell sees as the low byte of the HRESULT and a Windows parent whole.
"""
import os
import pwd
import re
import shutil
import subprocess
import unittest

import k2wine

TOOL = os.path.join(k2wine.BIN_DIR, "GameSetup.exe")
LAUNCHER = k2wine.windows_path(os.path.join(k2wine.BIN_DIR, "Kelvarn2.exe"))
GUID = re.compile(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}")
WMI_LOCATOR_CLSID = "{4590F811-1D3A-11D0-891F-00AA004B2E24}"
PREFIX = os.environ["WINEPREFIX"]
INSTANCE = "{0D1B6C2E-5A7F-4E38-9B21-C3D4E5F60718}"
WRONG_ARGUMENT = 0x57  # E_INVALIDARG, of which the shell sees the low byte
DENY = os.path.join(k2wine.FIXTURE_DIR, "fixture_gameexplorer_deny.dll")


def setup(*args, **env):
    code, printed, _ = k2wine.run_tool([TOOL] + list(args), **env)
    return code, printed.strip()


def setup_errors(*args, cwd=None, **env):
    """(exit code, stdout, stderr lines)."""
    code, printed, errors = k2wine.run_tool([TOOL] + list(args), cwd=cwd, **env)
    return code, printed.strip(), errors.splitlines()


def game_ux(instance):
    done = k2wine.reg("query", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX\\Games\\" +
                      instance, "/reg:64")
    return done.stdout if done.returncode == 0 else ""


def task_trees(instance):
    user = pwd.getpwuid(os.getuid()).pw_name
    return (os.path.join(PREFIX, "drive_c", "users", user, "AppData", "Local", "Microsoft",
                         "Windows", "GameExplorer", instance),
            os.path.join(PREFIX, "drive_c", "ProgramData", "Microsoft", "Windows",
                         "GameExplorer", instance))


class GameSetup(unittest.TestCase):
    def assert_wrong_argument(self, args, *mentions):
        code, printed, errors = setup_errors(*args)
        self.assertEqual(code, WRONG_ARGUMENT, (args, errors))
        self.assertEqual(printed, "", args)
        self.assertTrue(errors and errors[0].startswith("GameSetup: "), (args, errors))
        for mention in mentions:
            self.assertIn(mention, errors[0], args)
        self.assertNotIn("registers Kelvarn 2", "\n".join(errors), "no whole help for a mistake")

    def test_help_describes_every_command(self):
        code, printed = setup("--help")
        self.assertEqual(code, 0)
        for command in ("register", "unregister", "find", "add-task", "remove-tasks", "list"):
            self.assertIn("GameSetup " + command, printed)
        code, printed, errors = setup_errors()
        self.assertEqual((code, printed), (WRONG_ARGUMENT, ""))
        self.assertIn("GameSetup register", "\n".join(errors), "no arguments: the help")
        self.assert_wrong_argument(["no-such-command"], '"no-such-command"', "list")
        self.assertEqual(k2wine.windows_exit_code([TOOL, "no-such-command"]), "80070057")

    def test_register_and_unregister_through_the_game_explorer(self):
        # A relative path is made absolute before the Game Explorer records it.
        code, printed, errors = setup_errors("register", "--all", "Kelvarn2.exe", "Games",
                                             cwd=k2wine.BIN_DIR)
        self.assertEqual(code, 0, errors)
        instance = GUID.fullmatch(printed.replace("registered ", "")).group(0)
        record = game_ux(instance)
        self.assertIn("Kelvarn 2: Ashes of the Northern Crown", record)
        self.assertIn(LAUNCHER, record)
        self.assertIn(k2wine.windows_path(os.path.join(k2wine.BIN_DIR, "Games")), record)
        code, printed = setup("list", LAUNCHER)
        self.assertEqual(code, 0)
        self.assertIn("%s --all game-explorer %s" % (instance, LAUNCHER), printed.splitlines())
        code, printed = setup("unregister", instance)
        self.assertEqual((code, printed), (0, "unregistered"))
        self.assertEqual(game_ux(instance), "")
        self.assertNotIn(instance, setup("list")[1])
        # The Game Explorer keeps a user's games under the user's SID.
        code, printed = setup("register", "--user", LAUNCHER, "C:\\Games")
        self.assertEqual(code, 0, printed)
        instance = printed.replace("registered ", "")
        self.assertIn("%s --user game-explorer %s" % (instance, LAUNCHER),
                      setup("list", LAUNCHER)[1].splitlines())
        self.assertEqual(setup("unregister", instance), (0, "unregistered"))
        self.assertNotIn(instance, setup("list")[1])

    def test_list_shows_the_registry_fallbacks_records_of_both_scopes(self):
        without = {"WINEDLLOVERRIDES": "gameux="}
        instances = {}
        for scope in ("--user", "--all"):
            code, printed, errors = setup_errors("register", scope, LAUNCHER, "C:\\Games", **without)
            self.assertEqual(code, 0, errors)
            instances[scope] = printed.replace("registered ", "")
        try:
            code, printed = setup("list", LAUNCHER)
            self.assertEqual(code, 0)
            for scope, instance in instances.items():
                self.assertIn("%s %s fallback %s" % (instance, scope, LAUNCHER),
                              printed.splitlines())
            self.assertEqual(setup("list", "C:\\elsewhere\\Kelvarn2.exe"), (0, ""))
        finally:
            for instance in instances.values():
                self.assertEqual(setup("unregister", instance, **without), (0, "unregistered"))
        listed = setup("list")[1]
        for instance in instances.values():
            self.assertNotIn(instance, listed)

    def test_a_user_the_game_explorer_refuses_is_not_reported_as_registered(self):
        with k2wine.com_server(k2wine.GAME_EXPLORER_CLSID, DENY):
            for extra in ([], [INSTANCE]):
                code, printed, errors = setup_errors("register", "--all", LAUNCHER, "C:\\Games",
                                                     *extra)
                self.assertEqual((code, printed), (0x05, ""), extra)
                self.assertIn("refused the current user", errors[0], extra)
            self.assertEqual(k2wine.windows_exit_code([TOOL, "register", "--all", LAUNCHER, "C:\\"]),
                             "80070005")

    def test_only_whole_guids_are_accepted(self):
        for text in ("{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3}", "{1-2-3-4 5-6 7 8 9 A B}junk",
                     "{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}x", "F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A",
                     "{F29BB1EA+3EB5-4e36-9C7D-D150E71AAF3A}", "{G29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}"):
            for args in (["unregister", text], ["remove-tasks", text],
                         ["add-task", "--user", text, "--play", "0", "Play", LAUNCHER],
                         ["register", "--all", LAUNCHER, "C:\\Games", text]):
                with self.subTest(args=args):
                    self.assert_wrong_argument(args, '"%s"' % text, "GUID")

    def test_task_numbers_are_whole_numbers_from_0_to_9999(self):
        for number in ("abc", "99999999999", "-5", "+1", "", "10000", "1.5", " 1"):
            with self.subTest(number=number):
                self.assert_wrong_argument(
                    ["add-task", "--user", INSTANCE, "--play", number, "Play", LAUNCHER],
                    '"%s"' % number, "0 to 9999")
        self.assertFalse(os.path.exists(task_trees(INSTANCE)[0]))

    def test_each_argument_error_names_the_argument(self):
        cases = [
            (["register", "--some", LAUNCHER, "C:\\Games"], '"--some"', "--user or --all"),
            (["register", "--all", LAUNCHER], "3 or 4 arguments"),
            (["register", "--all", "C:\\no\\such\\game.exe", "C:\\Games"], "does not exist"),
            (["register", "--all", "C:\\Windows", "C:\\Games"], "does not exist"),
            (["unregister"], "1 argument"),
            (["add-task", "--user", INSTANCE, "--run", "0", "Play", LAUNCHER], '"--run"'),
            (["add-task", "--user", INSTANCE, "--play", "0", "C:evil", LAUNCHER], '"C:evil"'),
            (["add-task", "--user", INSTANCE, "--play", "0", "NUL", LAUNCHER], '"NUL"'),
            (["add-task", "--user", INSTANCE, "--play", "0", "Play", ""], "target"),
            (["add-task", "--user", INSTANCE, "--play", "0", "Play", 'C:\\a"b.exe'], "target"),
            (["list", "a", "b"], "at most 1 argument"),
        ]
        for args, *mentions in cases:
            with self.subTest(args=args):
                self.assert_wrong_argument(args, *mentions)
        self.assertFalse(os.path.exists(task_trees(INSTANCE)[0]))

    def test_a_game_path_too_long_for_the_game_explorer_is_refused_before_calling_it(self):
        folder = k2wine.temp_folder(self)
        deep = os.path.join(folder, *(["x" * 60] * 4))
        os.makedirs(deep)
        shutil.copy(os.path.join(k2wine.BIN_DIR, "Kelvarn2.exe"), deep)
        game = k2wine.windows_path(os.path.join(deep, "Kelvarn2.exe"))
        self.assertGreater(len(game), 250)
        self.assert_wrong_argument(["register", "--all", game, "C:\\Games"], "too long", "242")

    def test_find_asks_wmi_and_reports_its_failure_with_the_systems_text(self):
        code, printed, errors = setup_errors("find", LAUNCHER)
        self.assertEqual((code, printed), (0x05, ""))
        self.assertRegex(errors[0], r"^GameSetup: found no installed game at \"%s\": 0x80004005 \S" %
                         re.escape(LAUNCHER))
        self.assertEqual(k2wine.windows_exit_code([TOOL, "find", LAUNCHER]), "80004005")
        locator = os.path.join(k2wine.FIXTURE_DIR, "fixture_wmilocator.dll")
        with k2wine.com_server(WMI_LOCATOR_CLSID, locator):
            code, printed = setup("find", LAUNCHER,
                                  K2_FIXTURE_WMI_INSTANCE="{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}")
        self.assertEqual((code, printed), (0, "found {F29BB1EA-3EB5-4E36-9C7D-D150E71AAF3A}"))

    def test_tasks_are_added_and_removed_as_real_links(self):
        user_tree, all_tree = task_trees(INSTANCE)
        code, printed = setup("add-task", "--user", INSTANCE, "--play", "0", "Play", LAUNCHER)
        self.assertEqual((code, printed), (0, "added play task"))
        code, printed = setup("add-task", "--all", INSTANCE, "--support", "1", "Manual",
                              "C:\\Games\\manual.txt", "/view")
        self.assertEqual((code, printed), (0, "added support task"))
        self.assertTrue(os.path.isfile(os.path.join(user_tree, "PlayTasks", "0", "Play.lnk")))
        self.assertTrue(os.path.isfile(os.path.join(all_tree, "SupportTasks", "1", "Manual.lnk")))
        self.assert_wrong_argument(["add-task", "--user", INSTANCE, "--play", "2", "..\\x", LAUNCHER],
                                   '"..\\x"')
        self.assertFalse(os.path.exists(os.path.join(user_tree, "PlayTasks", "2")))
        code, printed = setup("remove-tasks", INSTANCE)
        self.assertEqual((code, printed), (0, "removed tasks"))
        self.assertFalse(os.path.exists(user_tree))
        self.assertFalse(os.path.exists(all_tree))

    def test_every_text_is_freed_before_com_is_uninitialised(self):
        code, printed, errors = setup_errors("register", "--all", LAUNCHER, "C:\\Games")
        self.assertEqual(code, 0, errors)
        instance = printed.replace("registered ", "")
        for args in (["register", "--all", LAUNCHER, "C:\\Games", instance],
                     ["unregister", instance], ["find", LAUNCHER],
                     ["add-task", "--user", INSTANCE, "--play", "0", "Play", LAUNCHER]):
            with self.subTest(args=args):
                code, names = k2wine.own_calls([TOOL] + args)
                self.assertIn("CoUninitialize", names)
                self.assertEqual(k2wine.outside_com(names), [], names)
        self.assertEqual(setup("remove-tasks", INSTANCE), (0, "removed tasks"))

    def test_a_link_that_cannot_be_removed_is_reported(self):
        user_tree, _ = task_trees(INSTANCE)
        self.assertEqual(setup("add-task", "--user", INSTANCE, "--play", "0", "Play", LAUNCHER),
                         (0, "added play task"))
        self.addCleanup(setup, "remove-tasks", INSTANCE)
        link = os.path.join(user_tree, "PlayTasks", "0", "Play.lnk")
        holder = subprocess.Popen(
            [k2wine.WINERUN, os.path.join(k2wine.FIXTURE_DIR, "hold_file.exe"),
             k2wine.windows_path(link)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            env=k2wine.environment())
        try:
            self.assertEqual(holder.stdout.readline().strip(), b"held")
            code, printed, errors = setup_errors("remove-tasks", INSTANCE)
            self.assertEqual((code, printed), (0x20, ""), errors)
            self.assertRegex(errors[0], r"^GameSetup: cannot remove the tasks of %s: 0x80070020 \S"
                             % re.escape(INSTANCE))
            self.assertTrue(os.path.isfile(link))
            self.assertEqual(k2wine.windows_exit_code([TOOL, "remove-tasks", INSTANCE]), "80070020")
        finally:
            holder.stdin.close()
            self.assertEqual(holder.wait(timeout=60), 0)
            holder.stdout.close()
        self.assertEqual(setup("remove-tasks", INSTANCE), (0, "removed tasks"))
        self.assertFalse(os.path.exists(user_tree))


if __name__ == "__main__":
    unittest.main()
