"""What one architecture's GameSetup.exe registers, the other's finds in its registry view and
removes: the Game Explorer's own records and the fallback list keys, both ways round."""
import os
import re
import unittest

import k2wine

TOOLS = {"x64": os.path.join(k2wine.BIN_DIR, "GameSetup.exe"),
         "x86": os.path.join(os.environ["K2_X86_BIN_DIR"], "GameSetup.exe")}
VIEWS = {"x86": "/reg:32", "x64": "/reg:64"}
LAUNCHER = k2wine.windows_path(os.path.join(k2wine.BIN_DIR, "Kelvarn2.exe"))
OTHER_GAME = k2wine.windows_path(os.path.join(os.environ["K2_X86_BIN_DIR"], "Kelvarn2.exe"))
FOLDER = k2wine.windows_path(k2wine.BIN_DIR)  # an existing install folder
GUID = re.compile(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}")
GAME_UX = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX"
FALLBACK_LISTS = {
    "--user": "HKCU\\Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
              "GamesToFindOnWindowsUpgrade",
    "--all": "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade",
}
# Without a Game Explorer, registration falls back to the lists.
NO_GAME_EXPLORER = {"WINEDLLOVERRIDES": "gameux="}
ORDERS = (("x64", "x86"), ("x86", "x64"))


def setup(arch, *args, env=None):
    code, _, printed = k2wine.run([TOOLS[arch]] + list(args), **(env or {}))
    return code, printed.strip()


def query(key, view, recursive=False):
    """The key's listing as `reg` prints it in the given view, or "" when it is missing."""
    done = k2wine.reg("query", key, view, *(("/s",) if recursive else ()))
    return done.stdout if done.returncode == 0 else ""


class CrossArchitecture(unittest.TestCase):
    def register(self, arch, scope, env=None):
        code, printed = setup(arch, "register", scope, LAUNCHER, FOLDER, env=env)
        self.assertEqual(code, 0, printed)
        instance = GUID.search(printed).group(0)
        self.addCleanup(setup, arch, "unregister", instance, env=env)  # should a check fail
        return instance

    def test_the_game_explorers_records_are_found_and_removed_by_the_other_architecture(self):
        # Wine's Game Explorer keeps both architectures' records in the 64-bit view.
        for registrar, remover in ORDERS:
            for scope in ("--all", "--user"):
                with self.subTest(registrar=registrar, remover=remover, scope=scope):
                    instance = self.register(registrar, scope)
                    self.assertIn(instance, query(GAME_UX, "/reg:64", recursive=True))
                    self.assertEqual(setup(remover, "unregister", instance), (0, "unregistered"))
                    self.assertNotIn(instance, query(GAME_UX, "/reg:64", recursive=True))

    def test_the_fallback_records_are_found_and_removed_by_the_other_architecture(self):
        for registrar, remover in ORDERS:
            for scope, shared in (("--user", True), ("--all", False)):
                with self.subTest(registrar=registrar, remover=remover, scope=scope):
                    instance = self.register(registrar, scope, NO_GAME_EXPLORER)
                    record = FALLBACK_LISTS[scope] + "\\" + instance
                    self.assertIn("GDFBinaryPath", query(record, VIEWS[registrar]))
                    # The per-user list is shared by both views; the all-users list is not.
                    self.assertEqual("GDFBinaryPath" in query(record, VIEWS[remover]), shared)
                    # The other architecture lists the record, and refuses its GUID to another game.
                    line = "%s %s fallback %s" % (instance, scope, LAUNCHER)
                    self.assertIn(line, setup(remover, "list")[1].splitlines())
                    code, printed = setup(remover, "register", scope, OTHER_GAME, FOLDER, instance,
                                          env=NO_GAME_EXPLORER)
                    self.assertEqual((code, printed), (0xB7, ""))
                    self.assertIn(line, setup(registrar, "list")[1].splitlines())
                    self.assertEqual(setup(remover, "unregister", instance, env=NO_GAME_EXPLORER),
                                     (0, "unregistered"))
                    for view in VIEWS.values():
                        self.assertEqual(query(record, view), "", view)


if __name__ == "__main__":
    unittest.main()
