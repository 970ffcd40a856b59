"""GameSetup.exe end to end, once per command, as an installer would run it."""
import os
import pwd
import re
import unittest

import k2wine

TOOL = os.path.join(k2wine.BIN_DIR, "GameSetup.exe")
LAUNCHER = k2wine.windows_path(os.path.join(k2wine.BIN_DIR, "Kelvarn2.exe"))
GUID = re.compile(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}")
WMI_LOCATOR_CLSID = "{4590F811-1D3A-11D0-891F-00AA004B2E24}"
PREFIX = os.environ["WINEPREFIX"]


def setup(*args, **env):
    code, _, printed = k2wine.run([TOOL] + list(args), **env)
    return code, printed.strip()


def game_ux(instance):
    done = k2wine.reg("query", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX\\Games\\" +
                      instance, "/reg:64")
    return done.stdout if done.returncode == 0 else ""


class GameSetup(unittest.TestCase):
    def test_help_describes_every_command(self):
        code, printed = setup("--help")
        self.assertEqual(code, 0)
        for command in ("register", "unregister", "find", "add-task", "remove-tasks"):
            self.assertIn("GameSetup " + command, printed)
        code, _ = setup("no-such-command")
        self.assertEqual(code, 0x57, "E_INVALIDARG, of which the shell sees the low byte")

    def test_register_and_unregister_through_the_game_explorer(self):
        code, printed = setup("register", "--all", LAUNCHER, "C:\\Games\\Kelvarn 2")
        self.assertEqual(code, 0, printed)
        instance = GUID.search(printed).group(0)
        self.assertIn("Kelvarn 2: Ashes of the Northern Crown", game_ux(instance))
        code, printed = setup("unregister", instance)
        self.assertEqual((code, printed), (0, "unregistered"))
        self.assertEqual(game_ux(instance), "")

    def test_find_asks_wmi_and_reports_its_failure_as_the_exit_code(self):
        code, printed = setup("find", LAUNCHER)
        self.assertEqual((code, printed), (0x05, "failed: 0x80004005"))
        locator = os.path.join(k2wine.FIXTURE_DIR, "fixture_wmilocator.dll")
        with k2wine.com_server(WMI_LOCATOR_CLSID, locator):
            code, printed = setup("find", LAUNCHER,
                                  K2_FIXTURE_WMI_INSTANCE="{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}")
        self.assertEqual((code, printed), (0, "found {F29BB1EA-3EB5-4E36-9C7D-D150E71AAF3A}"))

    def test_tasks_are_added_and_removed_as_real_links(self):
        instance = "{0D1B6C2E-5A7F-4E38-9B21-C3D4E5F60718}"
        user = pwd.getpwuid(os.getuid()).pw_name
        user_tree = os.path.join(PREFIX, "drive_c", "users", user, "AppData", "Local", "Microsoft",
                                 "Windows", "GameExplorer", instance)
        all_tree = os.path.join(PREFIX, "drive_c", "ProgramData", "Microsoft", "Windows",
                                "GameExplorer", instance)
        code, printed = setup("add-task", "--user", instance, "--play", "0", "Play", LAUNCHER)
        self.assertEqual((code, printed), (0, "added play task"))
        code, printed = setup("add-task", "--all", instance, "--support", "1", "Manual",
                              "C:\\Games\\manual.txt", "/view")
        self.assertEqual((code, printed), (0, "added support task"))
        self.assertTrue(os.path.isfile(os.path.join(user_tree, "PlayTasks", "0", "Play.lnk")))
        self.assertTrue(os.path.isfile(os.path.join(all_tree, "SupportTasks", "1", "Manual.lnk")))
        code, printed = setup("add-task", "--user", instance, "--play", "2", "..\\x", LAUNCHER)
        self.assertEqual((code, printed), (0x57, "failed: 0x80070057"))
        code, printed = setup("remove-tasks", instance)
        self.assertEqual((code, printed), (0, "removed tasks"))
        self.assertFalse(os.path.exists(user_tree))
        self.assertFalse(os.path.exists(all_tree))


if __name__ == "__main__":
    unittest.main()
