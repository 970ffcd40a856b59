"""GameSetup.exe end to end, once per command, as an installer would run it.

Success lines go to stdout; every failure is one line on stderr and a non-zero exit code, which a
shell sees as the low byte of the HRESULT and a Windows parent whole.
"""
import functools
import os
import pwd
import re
import shutil
import struct
import subprocess
import unittest
import uuid

import k2wine

TOOL = os.path.join(k2wine.BIN_DIR, "GameSetup.exe")
LAUNCHER = k2wine.windows_path(os.path.join(k2wine.BIN_DIR, "Kelvarn2.exe"))
GUID = re.compile(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}")
WMI_LOCATOR_CLSID = "{4590F811-1D3A-11D0-891F-00AA004B2E24}"
PREFIX = os.environ["WINEPREFIX"]
WRONG_ARGUMENT = 0x57  # E_INVALIDARG, of which the shell sees the low byte
DENY = os.path.join(k2wine.FIXTURE_DIR, "fixture_gameexplorer_deny.dll")
FOLDER = k2wine.windows_path(k2wine.BIN_DIR)  # an existing install folder
ALREADY_HELD = 0xB7  # HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)
# Each keeper of the records: Wine's Game Explorer, or the registry where it cannot be created.
KEEPERS = {"game-explorer": {}, "fallback": {"WINEDLLOVERRIDES": "gameux="}}
FALLBACK_LIST = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade"
OTHER_VIEW = "/reg:32" if k2wine.ARCH == "x64" else "/reg:64"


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


@functools.lru_cache(maxsize=None)
def usage_line(command):
    """The usage line that follows a wrong argument, as --help shows it."""
    code, printed = setup("--help")
    for line in printed.splitlines():
        if line.strip().startswith("GameSetup %s " % command):
            return "usage: " + line.strip()
    raise AssertionError("no usage of " + command)


def listed(*args, **env):
    code, printed = setup("list", *args, **env)
    assert code == 0, printed
    return printed.splitlines()


def task_trees(instance):
    user = pwd.getpwuid(os.getuid()).pw_name
    return (os.path.join(PREFIX, "drive_c", "users", user, "AppData", "Local", "Microsoft",
                         "Windows", "GameExplorer", instance),
            os.path.join(PREFIX, "drive_c", "ProgramData", "Microsoft", "Windows",
                         "GameExplorer", instance))


def windows_trees(instance):
    """The task trees as the tool names them."""
    user = pwd.getpwuid(os.getuid()).pw_name
    return ("C:\\users\\%s\\AppData\\Local\\Microsoft\\Windows\\GameExplorer\\%s" % (user, instance),
            "C:\\ProgramData\\Microsoft\\Windows\\GameExplorer\\%s" % instance)


def remove_trees(instance):
    """Both task trees of the instance, whatever a failed case left there: a link is removed as
    the link, never entered."""
    for tree in task_trees(instance):
        if os.path.islink(tree):
            os.unlink(tree)
        elif os.path.isdir(tree):
            shutil.rmtree(tree)


class GameSetup(unittest.TestCase):
    def setUp(self):
        # Each case its own instance, and so its own task trees: a case that fails half-way
        # leaves nothing that the next one meets.
        self.instance = "{%s}" % str(uuid.uuid4()).upper()
        self.addCleanup(remove_trees, self.instance)

    def assert_wrong_argument(self, args, *mentions):
        """One line with the cause, then the command's usage line; a command GameSetup does not
        know gets the one line alone."""
        code, printed, errors = setup_errors(*args)
        self.assertEqual(code, WRONG_ARGUMENT, (args, errors))
        self.assertEqual(printed, "", args)
        self.assertTrue(errors and errors[0].startswith("GameSetup: "), (args, errors))
        for mention in mentions:
            self.assertIn(mention, errors[0], args)
        known = args and args[0] in ("register", "unregister", "find", "add-task",
                                     "remove-tasks", "list")
        self.assertEqual(errors[1:], [usage_line(args[0])] if known else [], args)

    def assert_failure_line(self, errors, pattern):
        self.assertEqual(len(errors), 1, errors)
        self.assertRegex(errors[0], pattern)

    def test_help_describes_every_command(self):
        code, printed = setup("--help")
        self.assertEqual(code, 0)
        for command in ("register", "unregister", "find", "add-task", "remove-tasks", "list"):
            self.assertIn("GameSetup " + command, printed)
        self.assertIn("UTF-8", printed)
        code, printed, errors = setup_errors()
        self.assertEqual((code, printed), (WRONG_ARGUMENT, ""))
        self.assertEqual(len(errors), 1, "no arguments: one line that names the commands")
        for command in ("register", "add-task", "list", "GameSetup --help"):
            self.assertIn(command, errors[0])
        self.assert_wrong_argument([], "expected a command")
        self.assert_wrong_argument(["no-such-command"], '"no-such-command"', "list")
        self.assertEqual(k2wine.windows_exit_code([TOOL, "no-such-command"]), "80070057")

    def test_register_and_unregister_through_the_game_explorer(self):
        # A relative path is made absolute before the Game Explorer records it.
        code, printed, errors = setup_errors("register", "--all", "Kelvarn2.exe", ".",
                                             cwd=k2wine.BIN_DIR)
        self.assertEqual(code, 0, errors)
        instance = GUID.fullmatch(printed.replace("registered ", "")).group(0)
        record = game_ux(instance)
        self.assertIn("Kelvarn 2: Ashes of the Northern Crown", record)
        self.assertIn(LAUNCHER, record)
        self.assertIn(FOLDER, record)
        code, printed = setup("list", LAUNCHER)
        self.assertEqual(code, 0)
        self.assertIn("%s --all game-explorer %s" % (instance, LAUNCHER), printed.splitlines())
        code, printed = setup("unregister", instance)
        self.assertEqual((code, printed), (0, "unregistered"))
        self.assertEqual(game_ux(instance), "")
        self.assertNotIn(instance, setup("list")[1])
        # The Game Explorer keeps a user's games under the user's SID.
        code, printed = setup("register", "--user", LAUNCHER, FOLDER)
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
            code, printed, errors = setup_errors("register", scope, LAUNCHER, FOLDER, **without)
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
            for extra in ([], [self.instance]):
                code, printed, errors = setup_errors("register", "--all", LAUNCHER, FOLDER,
                                                     *extra)
                self.assertEqual((code, printed), (0x05, ""), extra)
                self.assert_failure_line(errors, "refused the current user")
            self.assertEqual(k2wine.windows_exit_code([TOOL, "register", "--all", LAUNCHER, "C:\\"]),
                             "80070005")

    def test_only_whole_guids_are_accepted(self):
        for text in ("{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3}", "{1-2-3-4 5-6 7 8 9 A B}junk",
                     "{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}x", "F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A",
                     "{F29BB1EA+3EB5-4e36-9C7D-D150E71AAF3A}", "{G29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}",
                     "{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A)"):
            for args in (["unregister", text], ["remove-tasks", text],
                         ["add-task", "--user", text, "--play", "0", "Play", LAUNCHER],
                         ["register", "--all", LAUNCHER, FOLDER, text]):
                with self.subTest(args=args):
                    self.assert_wrong_argument(args, '"%s"' % text, "GUID")

    def test_task_numbers_are_whole_numbers_from_0_to_9999(self):
        for number in ("abc", "99999999999", "-5", "+1", "", "10000", "1.5", " 1"):
            with self.subTest(number=number):
                self.assert_wrong_argument(
                    ["add-task", "--user", self.instance, "--play", number, "Play", LAUNCHER],
                    '"%s"' % number, "0 to 9999")
        self.assertFalse(os.path.exists(task_trees(self.instance)[0]))

    def test_each_argument_error_names_the_argument(self):
        cases = [
            (["register", "--some", LAUNCHER, "C:\\Games"], '"--some"', "--user or --all"),
            (["register", "--all", LAUNCHER], "3 or 4 arguments"),
            (["register", "--all", "C:\\no\\such\\game.exe", "C:\\Games"], "does not exist"),
            (["register", "--all", "C:\\Windows", "C:\\Games"], "does not exist"),
            (["unregister"], "1 argument"),
            (["add-task", "--user", self.instance, "--run", "0", "Play", LAUNCHER], '"--run"'),
            (["add-task", "--user", self.instance, "--play", "0", "C:evil", LAUNCHER], '"C:evil"'),
            (["add-task", "--user", self.instance, "--play", "0", "NUL", LAUNCHER], '"NUL"'),
            (["add-task", "--user", self.instance, "--play", "0", "Play", ""], "target"),
            (["add-task", "--user", self.instance, "--play", "0", "Play", 'C:\\a"b.exe'], "target"),
            (["list", "a", "b"], "at most 1 argument"),
        ]
        for args, *mentions in cases:
            with self.subTest(args=args):
                self.assert_wrong_argument(args, *mentions)
        self.assertFalse(os.path.exists(task_trees(self.instance)[0]))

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
        self.assert_failure_line(errors, r"^GameSetup: found no installed game at \"%s\" \(.*WMI.*"
                                 r"no provider.*\): 0x80004005 \S" % re.escape(LAUNCHER))
        self.assertEqual(k2wine.windows_exit_code([TOOL, "find", LAUNCHER]), "80004005")
        locator = os.path.join(k2wine.FIXTURE_DIR, "fixture_wmilocator.dll")
        with k2wine.com_server(WMI_LOCATOR_CLSID, locator):
            code, printed = setup("find", LAUNCHER,
                                  K2_FIXTURE_WMI_INSTANCE="{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}")
        self.assertEqual((code, printed), (0, "found {F29BB1EA-3EB5-4E36-9C7D-D150E71AAF3A}"))

    def test_tasks_are_added_and_removed_as_real_links(self):
        user_tree, all_tree = task_trees(self.instance)
        code, printed = setup("add-task", "--user", self.instance, "--play", "0", "Play", LAUNCHER)
        self.assertEqual((code, printed), (0, "added play task"))
        code, printed = setup("add-task", "--all", self.instance, "--support", "1", "Manual",
                              "C:\\Games\\manual.txt", "/view")
        self.assertEqual((code, printed), (0, "added support task"))
        self.assertTrue(os.path.isfile(os.path.join(user_tree, "PlayTasks", "0", "Play.lnk")))
        self.assertTrue(os.path.isfile(os.path.join(all_tree, "SupportTasks", "1", "Manual.lnk")))
        self.assert_wrong_argument(["add-task", "--user", self.instance, "--play", "2", "..\\x", LAUNCHER],
                                   '"..\\x"')
        self.assertFalse(os.path.exists(os.path.join(user_tree, "PlayTasks", "2")))
        code, printed = setup("remove-tasks", self.instance)
        self.assertEqual((code, printed), (0, "removed tasks"))
        self.assertFalse(os.path.exists(user_tree))
        self.assertFalse(os.path.exists(all_tree))

    def test_every_text_is_freed_before_com_is_uninitialised(self):
        code, printed, errors = setup_errors("register", "--all", LAUNCHER, FOLDER)
        self.assertEqual(code, 0, errors)
        instance = printed.replace("registered ", "")
        for args in (["register", "--all", LAUNCHER, FOLDER, instance],
                     ["unregister", instance], ["find", LAUNCHER],
                     ["add-task", "--user", self.instance, "--play", "0", "Play", LAUNCHER]):
            with self.subTest(args=args):
                code, names = k2wine.own_calls([TOOL] + args)
                self.assertIn("CoUninitialize", names)
                self.assertEqual(k2wine.outside_com(names), [], names)
        self.assertEqual(setup("remove-tasks", self.instance), (0, "removed tasks"))

    def test_a_link_that_cannot_be_removed_is_reported(self):
        user_tree, _ = task_trees(self.instance)
        self.assertEqual(setup("add-task", "--user", self.instance, "--play", "0", "Play", LAUNCHER),
                         (0, "added play task"))
        self.addCleanup(setup, "remove-tasks", self.instance)
        link = os.path.join(user_tree, "PlayTasks", "0", "Play.lnk")
        holder = subprocess.Popen(
            [k2wine.WINERUN, os.path.join(k2wine.FIXTURE_DIR, "hold_file.exe"),
             k2wine.windows_path(link)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            env=k2wine.environment())
        try:
            self.assertEqual(holder.stdout.readline().strip(), b"held")
            code, printed, errors = setup_errors("remove-tasks", self.instance)
            self.assertEqual((code, printed), (0x20, ""), errors)
            self.assert_failure_line(errors, r"^GameSetup: cannot remove the tasks of %s: 0x80070020 \S"
                                     % re.escape(self.instance))
            self.assertTrue(os.path.isfile(link))
            self.assertEqual(k2wine.windows_exit_code([TOOL, "remove-tasks", self.instance]), "80070020")
        finally:
            holder.stdin.close()
            self.assertEqual(holder.wait(timeout=60), 0)
            holder.stdout.close()
        self.assertEqual(setup("remove-tasks", self.instance), (0, "removed tasks"))
        self.assertFalse(os.path.exists(user_tree))


    # Registration across keepers, scopes and views.

    def register(self, scope, game=LAUNCHER, *extra, keeper="game-explorer"):
        code, printed, errors = setup_errors("register", scope, game, FOLDER, *extra,
                                             **KEEPERS[keeper])
        self.assertEqual(code, 0, errors)
        instance = GUID.search(printed).group(0)
        self.addCleanup(setup, "unregister", instance, **KEEPERS[keeper])
        return instance, printed

    @staticmethod
    def forget(game):
        """Unregisters every record of the game, from every keeper (the Game Explorer is there)."""
        for line in listed(game):
            setup("unregister", GUID.search(line).group(0))

    def other_game(self):
        """A second game: a copy of the launcher, which carries the definition file."""
        folder = k2wine.temp_folder(self)
        shutil.copy(os.path.join(k2wine.BIN_DIR, "Kelvarn2.exe"), folder)
        return k2wine.windows_path(os.path.join(folder, "Kelvarn2.exe"))

    def test_a_guid_that_another_games_record_holds_is_refused(self):
        other = self.other_game()
        for keeper in KEEPERS:
            for scope in ("--user", "--all"):
                with self.subTest(keeper=keeper, scope=scope):
                    self.forget(LAUNCHER)  # whatever a failed row left
                    instance, _ = self.register(scope, keeper=keeper)
                    before = listed()
                    for taker in KEEPERS:
                        code, printed, errors = setup_errors("register", scope, other, FOLDER,
                                                             instance, **KEEPERS[taker])
                        self.assertEqual((code, printed), (ALREADY_HELD, ""), (taker, errors))
                        self.assert_failure_line(errors, r"^GameSetup: cannot register .*%s.*%s"
                                                 % (re.escape(instance), re.escape(LAUNCHER)))
                        self.assertEqual(listed(), before, taker)
                    # The same game under its own GUID is an upgrade, not a take-over.
                    code, printed, errors = setup_errors("register", scope, LAUNCHER, FOLDER,
                                                         instance, **KEEPERS[keeper])
                    self.assertEqual((code, printed), (0, "registered " + instance), errors)
                    self.assertEqual(setup("unregister", instance, **KEEPERS[keeper]),
                                     (0, "unregistered"))

    def test_registering_a_game_again_returns_its_record(self):
        for keeper in KEEPERS:
            for scope in ("--user", "--all"):
                with self.subTest(keeper=keeper, scope=scope):
                    self.forget(LAUNCHER)
                    instance, printed = self.register(scope, keeper=keeper)
                    self.assertEqual(printed, "registered " + instance)
                    # Setups run at once, as eight installers started together would.
                    runs = [subprocess.Popen(
                        [k2wine.WINERUN, TOOL, "register", scope, LAUNCHER, FOLDER],
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=k2wine.TMP_DIR,
                        env=k2wine.environment(**KEEPERS[keeper])) for _ in range(4)]
                    for run in runs:
                        out, err = run.communicate(timeout=120)
                        self.assertEqual((run.returncode, out.decode().strip()),
                                         (0, "registered %s (already registered)" % instance), err)
                    mine = [line for line in listed(LAUNCHER) if " %s " % scope in line]
                    self.assertEqual(len(mine), 1, mine)
                    self.assertEqual(setup("unregister", instance, **KEEPERS[keeper]),
                                     (0, "unregistered"))

    def test_a_record_the_fallback_holds_moves_to_the_game_explorer(self):
        # Registered while the Game Explorer was missing, then again once it is there: one record
        # stays, the Game Explorer's, under the same GUID.
        for scope in ("--user", "--all"):
            with self.subTest(scope=scope):
                self.forget(LAUNCHER)
                instance, _ = self.register(scope, keeper="fallback")
                self.addCleanup(setup, "unregister", instance)
                code, printed, errors = setup_errors("register", scope, LAUNCHER, FOLDER)
                self.assertEqual((code, printed), (0, "registered " + instance), errors)
                self.assertEqual([line for line in listed(LAUNCHER) if " %s " % scope in line],
                                 ["%s %s game-explorer %s" % (instance, scope, LAUNCHER)])
                self.assertEqual(setup("unregister", instance), (0, "unregistered"))

    def test_a_list_that_cannot_be_read_holds_back_no_registration(self):
        # The per-user fallback list, which no one may list nor read; it is read before the
        # all-users one. Wine keeps a key's access list only while the prefix's server runs (the
        # hives on disk hold none), so the server is held for the whole case.
        key = "Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\" \
              "GamesToFindOnWindowsUpgrade"
        existed = k2wine.reg("query", "HKCU\\" + key).returncode == 0
        self.assertEqual(k2wine.reg("add", "HKCU\\" + key, "/f").returncode, 0)
        if not existed:
            self.addCleanup(k2wine.reg, "delete", "HKCU\\" + key, "/f")
        access = os.path.join(k2wine.FIXTURE_DIR, "key_access.exe")
        with k2wine.server_with_full_rights():
            self.addCleanup(k2wine.run_tool, [access, key, "D:(A;;KA;;;WD)"])
            self.assertEqual(k2wine.run_tool([access, key, "D:(D;;0x9;;;WD)(A;;KA;;;WD)"])[:2],
                             (0, ""))
            code, printed, errors = setup_errors("register", "--all", LAUNCHER, FOLDER)
            self.assertEqual(code, 0, errors)
            instance = GUID.search(printed).group(0)
            self.addCleanup(setup, "unregister", instance)
            self.assertRegex(printed, r"^registered %s \(the recorded instances could not all be "
                             r"read, .*: 0x80070005 \S.*\)$" % re.escape(instance))
            self.assertIn(LAUNCHER, game_ux(instance))
            self.assertEqual(k2wine.run_tool([access, key, "D:(A;;KA;;;WD)"])[:2], (0, ""))
        self.assertIn("%s --all game-explorer %s" % (instance, LAUNCHER), listed())

    def test_at_once_a_new_game_gets_one_record(self):
        other = self.other_game()
        for keeper in KEEPERS:
            with self.subTest(keeper=keeper):
                self.forget(other)  # whatever a failed row left
                runs = [subprocess.Popen([k2wine.WINERUN, TOOL, "register", "--user", other, FOLDER],
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         cwd=k2wine.TMP_DIR, env=k2wine.environment(**KEEPERS[keeper]))
                        for _ in range(6)]
                lines = [run.communicate(timeout=120)[0].decode().strip() for run in runs]
                instances = {GUID.search(line).group(0) for line in lines}
                for instance in instances:
                    self.addCleanup(setup, "unregister", instance, **KEEPERS[keeper])
                self.assertEqual(len(instances), 1, lines)
                self.assertEqual(len(listed(other)), 1)
                self.assertEqual(setup("unregister", instances.pop(), **KEEPERS[keeper]),
                                 (0, "unregistered"))

    def test_list_reads_the_all_users_records_of_the_other_view(self):
        # As a setup of the other architecture leaves them on 64-bit Windows.
        key = FALLBACK_LIST + "\\" + self.instance
        done = k2wine.reg("add", key, "/v", "GDFBinaryPath", "/d", LAUNCHER, "/f", OTHER_VIEW)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.addCleanup(k2wine.reg, "delete", key, "/f", OTHER_VIEW)
        self.assertIn("%s --all fallback %s" % (self.instance, LAUNCHER), listed())
        self.assertIn("%s --all fallback %s" % (self.instance, LAUNCHER), listed(LAUNCHER))
        self.assertEqual(setup("unregister", self.instance, **KEEPERS["fallback"]), (0, "unregistered"))
        self.assertNotIn(self.instance, "\n".join(listed()))

    def test_unregister_removes_the_instance_from_every_keeper_that_holds_it(self):
        for registrar, remover in (("game-explorer", "fallback"), ("fallback", "game-explorer")):
            for scope in ("--user", "--all"):
                with self.subTest(registrar=registrar, remover=remover, scope=scope):
                    self.forget(LAUNCHER)
                    instance, _ = self.register(scope, keeper=registrar)
                    line = "%s %s %s %s" % (instance, scope, registrar, LAUNCHER)
                    self.assertIn(line, listed())
                    code, printed, errors = setup_errors("unregister", instance,
                                                         **KEEPERS[remover])
                    if remover == "fallback":
                        # Without a Game Explorer its record cannot be reached: say which stays.
                        self.assertNotEqual(code, 0)
                        self.assertEqual(printed, "")
                        self.assert_failure_line(errors, r"^GameSetup: cannot unregister %s from "
                                                 r"game-explorer %s: 0x" % (re.escape(instance),
                                                                          scope))
                        self.assertIn(line, listed())
                        self.assertEqual(setup("unregister", instance), (0, "unregistered"))
                    else:
                        self.assertEqual((code, printed), (0, "unregistered"), errors)
                    self.assertNotIn(instance, "\n".join(listed()))

    def test_the_device_forms_of_a_path_are_recorded_as_the_plain_path(self):
        for form in ("\\\\?\\", "\\\\.\\"):
            with self.subTest(form=form):
                instance, _ = self.register("--user", form + LAUNCHER, keeper="fallback")
                self.assertIn("%s --user fallback %s" % (instance, LAUNCHER), listed(LAUNCHER))
                self.assertIn("%s --user fallback %s" % (instance, LAUNCHER),
                              listed(form + LAUNCHER))
                self.assertEqual(setup("unregister", instance, **KEEPERS["fallback"]),
                                 (0, "unregistered"))

    def test_find_falls_back_to_the_records(self):
        instance, _ = self.register("--user", keeper="fallback")
        self.assertEqual(setup("find", LAUNCHER), (0, "found " + instance))
        self.assertEqual(setup("unregister", instance, **KEEPERS["fallback"]), (0, "unregistered"))
        self.assertEqual(setup("find", LAUNCHER)[0], 0x05)

    def test_the_install_folder_must_be_an_existing_folder(self):
        for folder in ("C:\\no\\such\\folder", LAUNCHER, '"%s"' % FOLDER, FOLDER + "\\a|b",
                       FOLDER + "\\a<b>", ""):
            with self.subTest(folder=folder):
                self.assert_wrong_argument(["register", "--all", LAUNCHER, folder],
                                           "install folder")
        self.assertNotIn(LAUNCHER, "\n".join(listed()))

    # Text beyond the code page.

    def test_every_line_is_written_whole_as_utf8_whatever_its_characters(self):
        folder = k2wine.temp_folder(self)
        games = []
        for name in ("\u00dcn\u00ef", "\u0418\u0433\u0440\u0430", "\u6e38\u620f", "\u20ac"):
            os.makedirs(os.path.join(folder, name))
            path = os.path.join(folder, name, "game.exe")
            open(path, "wb").close()
            games.append(k2wine.windows_path(path))
        instances = [self.register("--user", game, keeper="fallback")[0] for game in games]
        lines = listed()
        for instance, game in zip(instances, games):
            self.assertIn("%s --user fallback %s" % (instance, game), lines)
        missing = k2wine.windows_path(os.path.join(folder, "\u6e38\u620f", "none.exe"))
        code, printed, errors = setup_errors("register", "--all", missing, FOLDER)
        self.assertEqual(code, WRONG_ARGUMENT)
        self.assertEqual(errors, ['GameSetup: the game executable "%s" does not exist' % missing,
                                  usage_line("register")])

    # Tasks: links in the tree, targets a link cannot keep, paths remove could not take.

    def plant_link(self, tree, where, kind):
        """A Linux symlink at where in the task tree to something outside the prefix: a folder
        with a file and a folder in it, an empty folder, or a file. Returns (link, target, what
        must survive: the listing of everything under the target's folder)."""
        folder = k2wine.temp_folder(self)
        os.makedirs(os.path.join(folder, "saves", "empty"))
        with open(os.path.join(folder, "saves", "slot1.sav"), "w") as f:
            f.write("precious")
        target = {"folder": folder, "empty": os.path.join(folder, "saves", "empty"),
                  "file": os.path.join(folder, "saves", "slot1.sav")}[kind]
        link = os.path.join(tree, where) if where else tree
        os.makedirs(os.path.dirname(link), exist_ok=True)
        os.symlink(target, link)
        self.addCleanup(lambda: os.path.islink(link) and os.unlink(link))
        return link, target, lambda: self.listing(folder)

    @staticmethod
    def listing(folder):
        """Every folder and file under folder, each file with its content."""
        found = []
        for root, folders, files in os.walk(folder):
            found += [(os.path.join(root, name), None) for name in folders]
            for name in files:
                with open(os.path.join(root, name)) as f:
                    found.append((os.path.join(root, name), f.read()))
        return sorted(found, key=lambda entry: entry[0])

    LINKS = (("", "folder"), ("", "empty"), ("PlayTasks", "folder"),
             (os.path.join("PlayTasks", "0", "Linked"), "folder"),
             (os.path.join("PlayTasks", "0", "Linked"), "empty"),
             (os.path.join("PlayTasks", "0", "Linked.lnk"), "file"),
             (os.path.join("SupportTasks", "3"), "folder"))

    def test_removal_never_enters_a_link_nor_removes_what_it_points_at(self):
        for tree_index, scope in ((0, "--user"), (1, "--all")):
            for where, kind in self.LINKS:
                with self.subTest(scope=scope, where=where, kind=kind):
                    remove_trees(self.instance)  # whatever a failed row left
                    tree = task_trees(self.instance)[tree_index]
                    if where:
                        self.assertEqual(setup("add-task", scope, self.instance, "--play", "0", "Play",
                                               LAUNCHER), (0, "added play task"))
                        if where == "PlayTasks":
                            shutil.rmtree(os.path.join(tree, "PlayTasks"))
                    link, target, listing = self.plant_link(tree, where, kind)
                    before = listing()
                    code, printed, errors = setup_errors("remove-tasks", self.instance)
                    # Wine opens a Unix symlink only as what it points at, so no Windows call
                    # removes the link alone: it stays, and the removal says so. (Windows removes
                    # a junction as the junction.)
                    self.assertEqual((code, printed), (0x80, ""), errors)
                    named = windows_trees(self.instance)[tree_index] + \
                        ("\\" + where.replace("/", "\\") if where else "")
                    self.assert_failure_line(errors, r"^GameSetup: cannot remove the tasks of %s: "
                                             r"the link \"%s\" .*left alone: 0x80070780 "
                                             % (re.escape(self.instance), re.escape(named)))
                    self.assertTrue(os.path.exists(target))
                    self.assertEqual(listing(), before)
                    self.assertTrue(os.path.islink(link))
                    os.unlink(link)
                    self.assertEqual(setup_errors("remove-tasks", self.instance), (0, "removed tasks", []))
                    self.assertFalse(os.path.lexists(tree))

    def test_with_links_in_both_trees_the_first_that_had_to_stay_is_named(self):
        remove_trees(self.instance)
        links = []
        for tree in task_trees(self.instance):
            link, target, listing = self.plant_link(tree, "", "folder")
            links.append(link)
        code, printed, errors = setup_errors("remove-tasks", self.instance)
        self.assertEqual((code, printed), (0x80, ""), errors)
        self.assert_failure_line(errors, r"^GameSetup: cannot remove the tasks of %s: the link "
                                 r"\"%s\" .*left alone: 0x80070780 "
                                 % (re.escape(self.instance),
                                    re.escape(windows_trees(self.instance)[0])))
        for link in links:
            self.assertTrue(os.path.islink(link))
            os.unlink(link)

    def test_add_task_does_not_follow_a_link_out_of_the_tree(self):
        for tree_index, scope in ((0, "--user"), (1, "--all")):
            for where, kind in (("", "folder"), ("PlayTasks", "folder"),
                                (os.path.join("PlayTasks", "0"), "empty"),
                                (os.path.join("PlayTasks", "0", "Play.lnk"), "file")):
                with self.subTest(scope=scope, where=where, kind=kind):
                    remove_trees(self.instance)
                    tree = task_trees(self.instance)[tree_index]
                    link, target, listing = self.plant_link(tree, where, kind)
                    before = listing()
                    code, printed, errors = setup_errors("add-task", scope, self.instance, "--play",
                                                         "0", "Play", LAUNCHER)
                    self.assertEqual((code, printed), (0x80, ""), errors)
                    self.assert_failure_line(errors, r"^GameSetup: cannot add the task \"Play\": "
                                             r"a link .*: 0x80070780")
                    self.assertEqual(listing(), before)
                    os.unlink(link)
                    self.assertEqual(setup("remove-tasks", self.instance), (0, "removed tasks"))

    def test_remove_tasks_succeeds_where_no_task_was_ever_made(self):
        moved = []
        for tree in task_trees(self.instance):
            explorer = os.path.dirname(tree)
            if os.path.exists(explorer):
                os.rename(explorer, explorer + ".aside")
                moved.append(explorer)
        try:
            self.assertEqual(setup_errors("remove-tasks", self.instance), (0, "removed tasks", []))
            for tree in task_trees(self.instance):
                self.assertFalse(os.path.exists(os.path.dirname(tree)))
        finally:
            for explorer in moved:
                os.rename(explorer + ".aside", explorer)

    def test_a_target_the_link_does_not_keep_is_refused(self):
        for name in ("\u0418\u0433\u0440\u0430", "\u6e38\u620f"):
            for scope, tree in zip(("--user", "--all"), task_trees(self.instance)):
                with self.subTest(name=name, scope=scope):
                    self.assert_wrong_argument(
                        ["add-task", scope, self.instance, "--play", "0", "Play",
                         "C:\\Games\\%s\\game.exe" % name], "target", name)
                    self.assertFalse(os.path.exists(tree))

    def test_a_link_path_that_remove_could_not_take_is_refused(self):
        folder = windows_trees(self.instance)[0] + "\\PlayTasks\\0\\"
        longest = "n" * (259 - len(folder) - len(".lnk"))
        self.assert_wrong_argument(["add-task", "--user", self.instance, "--play", "0", longest + "n",
                                    LAUNCHER], '"%sn"' % longest, "259")
        self.assertFalse(os.path.exists(task_trees(self.instance)[0]))
        self.assertEqual(setup("add-task", "--user", self.instance, "--play", "0", longest, LAUNCHER),
                         (0, "added play task"))
        self.assertEqual(setup("remove-tasks", self.instance), (0, "removed tasks"))
        self.assertFalse(os.path.exists(task_trees(self.instance)[0]))

    def test_a_quoted_target_is_the_path_inside_and_a_web_address_an_internet_shortcut(self):
        user_tree, all_tree = task_trees(self.instance)
        self.addCleanup(setup, "remove-tasks", self.instance)
        self.assertEqual(setup("add-task", "--user", self.instance, "--play", "0", "Play",
                               '"%s"' % LAUNCHER), (0, "added play task"))
        with open(os.path.join(user_tree, "PlayTasks", "0", "Play.lnk"), "rb") as f:
            link = f.read()
        # The working folder, a counted UTF-16 string, is the target's folder and nothing more.
        working = FOLDER + "\\"
        # (Wine counts the terminator too.)
        self.assertTrue(any(struct.pack("<H", count) + working.encode("utf-16-le") + b"\0\0" in link
                            for count in (len(working), len(working) + 1)), link)
        address = "https://example.com/kelvarn2/support?lang=en"
        self.assertEqual(setup("add-task", "--all", self.instance, "--support", "1", "Site", address),
                         (0, "added support task"))
        with open(os.path.join(all_tree, "SupportTasks", "1", "Site.url"), "rb") as f:
            self.assertEqual(f.read().decode("ascii").splitlines(),
                             ["[InternetShortcut]", "URL=" + address])
        self.assertFalse(os.path.exists(os.path.join(all_tree, "SupportTasks", "1", "Site.lnk")))
        self.assert_wrong_argument(["add-task", "--all", self.instance, "--support", "2", "Site",
                                    "https://example.com/\u00e9"], "target")


if __name__ == "__main__":
    unittest.main()
