"""Kelvarn 2's setup program end to end under Wine, each case in a Wine prefix of its own.

The setup and its uninstaller run silent, as a studio's deployment would run them. What they did
is read from the prefix itself: its registry hives (both views), its file tree, the task and Start
menu links, and the installed game started from its folder. Each case ends by comparing the
registry and the files with the snapshot taken before it began.
"""
import json
import os
import re
import shutil
import struct
import subprocess
import unittest

import k2wine

SETUP = os.environ["K2_SETUP"]
SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
with open(os.path.join(SOURCE_DIR, "launcher", "GameDefinition.json"), encoding="utf-8") as f:
    PUBLISHER = json.load(f)["publisher"]

INSTALL_DIR = "C:\\Program Files (x86)\\Kelvarn 2"
SHIPPED = ["Kelvarn2.exe", "Game.dll", "pf.dll", "ps.dll", "mss.dll", "features.dll",
           "GameSetup.exe", "Uninstall.exe", PUBLISHER["name"] + " on the web.url"]
ENTRY = "HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelvarn 2"
GAME_UX = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\Games"
FALLBACK = ("HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
            "GamesToFindOnWindowsUpgrade")
TASKS = "C:\\ProgramData\\Microsoft\\Windows\\GameExplorer"
SHORTCUT = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Kelvarn 2.lnk"
VALUE = re.compile(r'^(?:"((?:[^"\\]|\\.)*)"|@)=(.*)$')
GUID = re.compile(r"^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$")
# Wine would mirror the Start menu shortcut into the Linux desktop's menus, outside the prefix.
NO_DESKTOP_MENUS = "winemenubuilder.exe=d"
NO_GAME_EXPLORER = {"WINEDLLOVERRIDES": "gameux=;" + NO_DESKTOP_MENUS}

# The Game Explorer's stores and the all-users task folder are the platform's: they stay, empty,
# once anything was registered. NSIS removes the temporary copy an uninstaller runs from at the
# next start of Windows; Wine's restart leaves its empty folder.
PLATFORM_KEYS = {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX",
                 GAME_UX,
                 "HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\GameUX",
                 FALLBACK}
# Wine rewrites its display device keys at every start of a program, its network cards at a restart.
VOLATILE = re.compile(r"^HKLM\\(System\\CurrentControlSet\\(Control\\Class|Enum)\\|"
                      r"Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards$)")
# At a restart Wine writes the processor's environment variables as the 32- or the 64-bit wineboot
# sees them.
ENVIRONMENT = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment"
PLATFORM_FOLDERS = re.compile(r"^(ProgramData/Microsoft/Windows/GameExplorer|"
                              r"users/[^/]+/Temp/~nsu[^/]*\.tmp)/$")


class Prefix:
    """A Wine prefix for one test, so that its registry and files show what the setup did."""

    def __init__(self, test):
        self.path = os.path.join(k2wine.temp_folder(test), "prefix")
        subprocess.run([os.path.join(SOURCE_DIR, "tools", "wineprefix.sh"), self.path],
                       check=True, timeout=300, env=self.environment())
        test.addCleanup(subprocess.run, ["wineserver", "-k"], env=self.environment())

    def environment(self, **extra):
        env = {"WINEPREFIX": self.path, "WINEDLLOVERRIDES": NO_DESKTOP_MENUS}
        env.update(extra)
        return k2wine.environment(**env)

    def run(self, *args, **env):
        """Runs a Windows program; returns its exit code and what it printed."""
        done = subprocess.run(["wine"] + list(args), env=self.environment(**env),
                              capture_output=True, timeout=120, cwd=self.path)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def settle(self):
        """Waits until every program of the prefix has ended and the hives are written."""
        subprocess.run(["wineserver", "-w"], env=self.environment(), check=True, timeout=120)

    def restart(self):
        """What the next start of Windows does: the delayed deletions."""
        subprocess.run(["wineboot", "-r"], env=self.environment(), check=True, timeout=120)
        self.settle()

    def unix(self, path):
        assert path[:3].upper() == "C:\\", path
        return os.path.join(self.path, "drive_c", *path[3:].split("\\"))

    def registry(self):
        """Every key of HKLM (both views) and HKCU, with its values as text."""
        keys = {}
        for hive, root in (("system.reg", "HKLM"), ("user.reg", "HKCU")):
            with open(os.path.join(self.path, hive), encoding="utf-8", errors="replace") as f:
                lines = f.read().replace(",\\\n  ", ",").splitlines()
            values = None
            for line in lines:
                if line.startswith("["):
                    name = line[1:line.rindex("]")].replace("\\\\", "\\")
                    values = keys.setdefault(root + "\\" + name, {})
                elif values is not None:
                    named = VALUE.match(line)
                    if named:
                        values[unescape(named.group(1) or "")] = value(named.group(2))
        return keys

    def files(self):
        """Every file and folder (with a final slash) under drive C."""
        root = os.path.join(self.path, "drive_c")
        found = set()
        for folder, dirs, names in os.walk(root):
            relative = os.path.relpath(folder, root)
            for name in dirs:
                found.add(os.path.normpath(os.path.join(relative, name)) + "/")
            for name in names:
                found.add(os.path.normpath(os.path.join(relative, name)))
        return found

    def snapshot(self):
        self.settle()
        return self.registry(), self.files()


def unescape(text):
    return re.sub(r"\\(.)", r"\1", text)


def value(data):
    if data.startswith('"'):
        return unescape(data[1:-1])
    if data.startswith("dword:"):
        return int(data[6:], 16)
    return data


def read_link(path):
    """The target, working folder and arguments of a shell link file (the .lnk format)."""
    with open(path, "rb") as f:
        data = f.read()
    flags = struct.unpack_from("<I", data, 20)[0]
    pos = 76  # the header
    if flags & 0x01:  # an ID list
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    link = {}
    if flags & 0x02:  # the location: its local base path
        size, _, location_flags, _, base = struct.unpack_from("<5I", data, pos)
        if location_flags & 0x01:
            start = pos + base
            link["target"] = data[start:data.index(b"\0", start)].decode("latin-1")
        pos += size
    for bit, name in ((0x04, "name"), (0x08, "relative"), (0x10, "folder"), (0x20, "arguments"),
                      (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            width = 2 if flags & 0x80 else 1
            # Wine counts the working folder's terminator in.
            link[name] = data[pos + 2:pos + 2 + count * width].decode(
                "utf-16-le" if width == 2 else "latin-1").rstrip("\0")
            pos += 2 + count * width
    return link


def without_processor(registry):
    values = registry.get(ENVIRONMENT, {})
    return dict(registry, **{ENVIRONMENT: {name: value for name, value in values.items()
                                           if not name.startswith("PROCESSOR_")}})


def assert_as_before(test, prefix, before, player_made=()):
    """The registry and the files are the snapshot's, but for the platform's and the player's."""
    registry, files = prefix.snapshot()
    old_registry, old_files = before
    registry, old_registry = without_processor(registry), without_processor(old_registry)
    changed = [key for key in set(registry) | set(old_registry)
               if registry.get(key) != old_registry.get(key) and not VOLATILE.match(key) and
               not (key in PLATFORM_KEYS and key not in old_registry and not registry[key])]
    test.assertEqual({key: (old_registry.get(key), registry.get(key)) for key in changed}, {})
    added = {f for f in files - old_files if not PLATFORM_FOLDERS.match(f)}
    test.assertEqual((added, old_files - files), (set(player_made), set()))


class Setup(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.prefix = Prefix(self)

    def install(self, *args, **env):
        code, printed = self.prefix.run(SETUP, "/S", *args, **env)
        self.prefix.settle()
        return code, printed

    def uninstall(self, uninstaller, *args, **env):
        code, printed = self.prefix.run(uninstaller, *args, **env)
        self.prefix.restart()
        return code, printed

    def quiet_uninstall(self, *options, **env):
        """The Add/Remove entry's quiet command, as a deployment tool would run it."""
        command = self.prefix.registry()[ENTRY]["QuietUninstallString"]
        program, given = re.match(r'^"([^"]+)" (.*)$', command).groups()
        return self.uninstall(program, *(given.split() + list(options)), **env)

    def assert_installed(self, guid=None):
        """The files, the entry and the tasks of one installed game; returns its instance GUID."""
        folder = self.prefix.unix(INSTALL_DIR)
        player = ["profile"] if os.path.isdir(os.path.join(folder, "profile")) else []
        self.assertEqual(sorted(os.listdir(folder)), sorted(SHIPPED + player))
        registry = self.prefix.registry()
        entries = [key for key, values in registry.items()
                   if key.rpartition("\\")[0].endswith("CurrentVersion\\Uninstall") and
                   values.get("DisplayName") == "Kelvarn 2"]
        self.assertEqual(entries, [ENTRY], "exactly one Add/Remove entry, in the 32-bit view")
        entry = registry[ENTRY]
        instance = entry.pop("InstanceGUID")
        self.assertRegex(instance, GUID)
        if guid:
            self.assertEqual(instance, guid, "an upgrade keeps the instance")
        uninstaller = '"%s\\Uninstall.exe"' % INSTALL_DIR
        size = entry.pop("EstimatedSize")
        self.assertEqual(entry, {
            "DisplayName": "Kelvarn 2", "DisplayVersion": "1.0.0",
            "Publisher": PUBLISHER["name"], "URLInfoAbout": PUBLISHER["uri"],
            "InstallLocation": INSTALL_DIR, "DisplayIcon": INSTALL_DIR + "\\Kelvarn2.exe,0",
            "UninstallString": uninstaller, "QuietUninstallString": uninstaller + " /S",
            "NoModify": 1, "NoRepair": 1})
        shipped_kb = sum(os.path.getsize(os.path.join(folder, name)) for name in SHIPPED) / 1024
        self.assertLess(abs(size - shipped_kb), 0.2 * shipped_kb, "EstimatedSize in KB")

        tasks = os.path.join(self.prefix.unix(TASKS), instance)
        self.assertEqual(sorted(os.path.relpath(os.path.join(d, n), tasks)
                                for d, _, names in os.walk(tasks) for n in names),
                         ["PlayTasks/0/Kelvarn 2.lnk",
                          "SupportTasks/0/%s.lnk" % PUBLISHER["name"]])
        play = read_link(os.path.join(tasks, "PlayTasks", "0", "Kelvarn 2.lnk"))
        self.assertEqual((play["target"], play["folder"]),
                         (INSTALL_DIR + "\\Kelvarn2.exe", INSTALL_DIR + "\\"))
        support = read_link(os.path.join(tasks, "SupportTasks", "0", PUBLISHER["name"] + ".lnk"))
        website = INSTALL_DIR + "\\" + SHIPPED[-1]
        self.assertEqual(support["target"], website)
        with open(self.prefix.unix(website), encoding="utf-8") as f:
            self.assertIn("URL=" + PUBLISHER["uri"], f.read().splitlines())
        shortcut = read_link(self.prefix.unix(SHORTCUT))
        self.assertEqual((shortcut["target"], shortcut["folder"]),
                         (INSTALL_DIR + "\\Kelvarn2.exe", INSTALL_DIR))
        return instance

    def assert_registered(self, registry, instance, store):
        """One record, in the Game Explorer's store or in the fallback's, and none in the other."""
        other = FALLBACK if store == GAME_UX else GAME_UX
        records = {key for key in registry if key.rpartition("\\")[0] in (GAME_UX, FALLBACK)}
        self.assertEqual(records, {store + "\\" + instance}, "exactly one record")
        record = registry[store + "\\" + instance]
        exe = INSTALL_DIR + "\\Kelvarn2.exe"
        if store == GAME_UX:
            self.assertEqual((record["ConfigGDFBinaryPath"], record["ConfigApplicationPath"],
                              record["Title"]),
                             (exe, INSTALL_DIR, "Kelvarn 2: Ashes of the Northern Crown"))
        else:
            self.assertEqual(record, {"GDFBinaryPath": exe, "GameInstallPath": INSTALL_DIR})
        self.assertFalse([key for key in registry if key.startswith(other + "\\")])

    def assert_as_before(self, before, player_made=()):
        assert_as_before(self, self.prefix, before, player_made)

    def test_installs_upgrades_and_uninstalls_through_the_game_explorer(self):
        before = self.prefix.snapshot()
        self.assertEqual(self.install()[0], 0)
        instance = self.assert_installed()
        self.assert_registered(self.prefix.registry(), instance, GAME_UX)
        # Wine's own Add/Remove Programs lists it.
        code, printed = self.prefix.run("uninstaller", "--list")
        self.assertIn("Kelvarn 2|||Kelvarn 2", printed.splitlines(), "key|||display name")

        code, printed = self.prefix.run(INSTALL_DIR + "\\Kelvarn2.exe")
        self.assertEqual(code, 0, printed)
        self.assertIn("Kelvarn 2 demo: App_Run is running in " + INSTALL_DIR, printed)
        folder = INSTALL_DIR[3:].replace("\\", "/") + "/"
        played = {f for f in self.prefix.files() if f.startswith(folder + "profile/")}
        self.assertIn(folder + "profile/k2_Debug.log", played)

        # The same setup again, told another folder: it upgrades the game where it is.
        self.assertEqual(self.install("/D=C:\\Games\\Elsewhere")[0], 0)
        self.assertFalse(os.path.exists(self.prefix.unix("C:\\Games")))
        self.assert_installed(instance)
        self.assert_registered(self.prefix.registry(), instance, GAME_UX)

        kept = os.path.join(self.prefix.path, "Uninstall-copy.exe")
        shutil.copy(self.prefix.unix(INSTALL_DIR + "\\Uninstall.exe"), kept)
        self.assertEqual(self.quiet_uninstall()[0], 0)
        self.assert_as_before(before, played | {folder})

        # A second uninstall finds nothing to do and changes nothing.
        after = self.prefix.snapshot()
        self.assertEqual(self.uninstall(kept, "/S", "_?=" + INSTALL_DIR)[0], 0)
        self.assert_as_before(after)

    def test_installs_upgrades_and_uninstalls_through_the_fallback(self):
        before = self.prefix.snapshot()
        self.assertEqual(self.install(**NO_GAME_EXPLORER)[0], 0)
        instance = self.assert_installed()
        self.assert_registered(self.prefix.registry(), instance, FALLBACK)
        self.assertEqual(self.install(**NO_GAME_EXPLORER)[0], 0)
        self.assert_installed(instance)
        self.assert_registered(self.prefix.registry(), instance, FALLBACK)

        # Asked to, the uninstaller also takes the player's profile folder.
        profile = self.prefix.unix(INSTALL_DIR + "\\profile")
        os.makedirs(os.path.join(profile, "saves"))
        open(os.path.join(profile, "saves", "game1.sav"), "w").close()
        self.assertEqual(self.quiet_uninstall("/REMOVEPROFILE", **NO_GAME_EXPLORER)[0], 0)
        self.assert_as_before(before)

    def test_uninstall_cleans_up_after_files_deleted_by_hand(self):
        before = self.prefix.snapshot()
        self.assertEqual(self.install(**NO_GAME_EXPLORER)[0], 0)
        self.assert_installed()
        kept = os.path.join(self.prefix.path, "Uninstall-copy.exe")
        shutil.copy(self.prefix.unix(INSTALL_DIR + "\\Uninstall.exe"), kept)
        shutil.rmtree(self.prefix.unix(INSTALL_DIR))
        self.assertEqual(self.uninstall(kept, "/S", "_?=" + INSTALL_DIR, **NO_GAME_EXPLORER)[0], 0)
        self.assert_as_before(before)

    def write_entry(self, version, instance):
        """The Add/Remove entry of an earlier install."""
        key = ENTRY.replace("\\Wow6432Node", "")
        for name, data in (("DisplayName", "Kelvarn 2"), ("DisplayVersion", version),
                           ("InstallLocation", INSTALL_DIR), ("InstanceGUID", instance)):
            self.assertEqual(self.prefix.run("reg", "add", key, "/v", name, "/d", data, "/f",
                                             "/reg:32")[0], 0)

    def test_a_failing_registration_undoes_the_install(self):
        before = self.prefix.snapshot()
        self.write_entry("1.0.0", "{damaged}")  # GameSetup rejects the instance GUID
        self.assertEqual(self.install()[0], 2, "the setup failed")
        self.assert_as_before(before)

    def test_an_older_setup_leaves_a_newer_game_alone(self):
        self.write_entry("1.10.0", "{16EEB11E-0BB1-43A6-9914-4A4C805C274F}")
        before = self.prefix.snapshot()
        self.assertEqual(self.install()[0], 2, "the setup refused")
        self.assert_as_before(before)


class RefusedSetup(unittest.TestCase):
    maxDiff = None

    """A user barred by parental controls: the setup says so, undoes itself and fails."""

    def test_a_refused_user_gets_nothing_installed(self):
        prefix = Prefix(self)
        deny = k2wine.windows_path(os.path.join(k2wine.FIXTURE_DIR,
                                                "fixture_gameexplorer_deny.dll"))
        key = "HKLM\\Software\\Classes\\CLSID\\%s\\InprocServer32" % k2wine.GAME_EXPLORER_CLSID
        self.assertEqual(prefix.run("reg", "add", key, "/ve", "/d", deny, "/f", "/reg:32")[0], 0)
        before = prefix.snapshot()
        code, _ = prefix.run(SETUP, "/S")
        self.assertEqual(code, 2, "the setup failed")
        assert_as_before(self, prefix, before)


if __name__ == "__main__":
    unittest.main()
