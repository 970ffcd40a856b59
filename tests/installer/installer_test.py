"""Kelvarn 2's setup program end to end under Wine, each case in a Wine prefix of its own.

The setup and its uninstaller run silent, as a studio's deployment would run them. What they did
is read from the prefix itself: its registry hives (both views), its file tree, the task and Start
menu links, and the installed game started from its folder. Each case ends by comparing the
registry and the files with the snapshot taken before it began.
"""
import configparser
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

import k2wine

SETUP = os.environ["K2_SETUP"]
SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
INSTALLER_DIR = os.path.join(SOURCE_DIR, "installer")
with open(os.path.join(SOURCE_DIR, "launcher", "GameDefinition.json"), encoding="utf-8") as f:
    PUBLISHER = json.load(f)["publisher"]

INSTALL_DIR = "C:\\Program Files (x86)\\Kelvarn 2"
# What the setup copies from the build, as the build wrote its list beside the setup; the previous
# release's setup copied a fixed list.
with open(os.path.join(os.path.dirname(SETUP), "Files.nsh"), encoding="utf-8") as f:
    COPIED = re.findall(r'^ *!insertmacro \$\{DO\} "([^"]+)"$', f.read(), re.M)
PREVIOUS_COPIED = ["Kelvarn2.exe", "Game.dll", "pf.dll", "ps.dll", "mss.dll", "features.dll",
                   "GameSetup.exe"]
SHIPPED = COPIED + ["Uninstall.exe", "Kelvarn2.installed",
           PUBLISHER["name"] + " on the web.url"]
WEBSITE = PUBLISHER["name"] + " on the web.url"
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
# next start of Windows; Wine's restart leaves its empty folder. A restart run by the 32-bit
# wineboot makes its own view's empty RunServices keys.
PLATFORM_KEYS = {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX",
                 GAME_UX,
                 "HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\GameUX",
                 FALLBACK} | {
    "HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\" + name
    for name in ("RunServices", "RunServicesOnce")}
# Wine rewrites its display device keys at every start of a program, its network cards at a restart.
VOLATILE = re.compile(r"^HKLM\\(System\\CurrentControlSet\\(Control\\Class|Enum)\\|"
                      r"Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards$)")
# At a restart Wine writes the processor's environment variables as the 32- or the 64-bit wineboot
# sees them.
ENVIRONMENT = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment"
PLATFORM_FOLDERS = re.compile(r"^(ProgramData/Microsoft/Windows/GameExplorer|"
                              r"users/[^/]+/Temp/~nsu[^/]*\.tmp)/$")
# The setup's and the uninstaller's logs stay in %TEMP% for an admin to read.
LOGS = re.compile(r"^users/[^/]+/Temp/Kelvarn 2 (Setup|Uninstall)\.log$")
UNINSTALL_LOG = "Kelvarn 2 Uninstall.log"


class Prefix:
    """A Wine prefix for one test, so that its registry and files show what the setup did: a copy
    of the build's, whose system files it shares (a few megabytes, not a whole new prefix)."""

    def __init__(self, test):
        self.path = os.path.join(k2wine.temp_folder(test), "prefix")
        subprocess.run([os.path.join(SOURCE_DIR, "tools", "wineprefix.sh"), self.path,
                        os.environ["WINEPREFIX"]], check=True, timeout=300, env=self.environment())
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

    def exact(self, command, **env):
        """Runs a command line exactly as given (CreateProcessW, as a Windows caller would) and
        waits for that process only; returns its exit code."""
        # Output to files, not pipes, which the programs it leaves running would hold open.
        done = k2wine.capture(self.exact_command(command), env=self.environment(**env),
                              cwd=self.path)
        if done.returncode != 0:
            raise RuntimeError("exitcode.exe failed: " + done.stdout)
        return int(done.stdout.strip(), 16)

    def exact_command(self, command):
        """The Linux command that runs a Windows command line exactly and prints its exit code."""
        # Wine joins its arguments with blanks and quotes those that hold one: split so that
        # the join gives the command back.
        parts = [quoted or bare for quoted, bare in re.findall(r'"([^"]*)"|(\S+)', command)]
        return ["wine", os.path.join(k2wine.FIXTURE_DIR, "exitcode.exe")] + parts

    def processes(self, *texts, without=()):
        """The Linux process ids of this prefix's programs whose command line holds the texts
        and none of those without."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    line = f.read().decode("utf-8", "replace")
                with open("/proc/%s/environ" % pid, "rb") as f:
                    environ = f.read().split(b"\0")
            except OSError:
                continue  # ended meanwhile
            if all(text in line for text in texts) and \
                    not any(text in line for text in without) and \
                    ("WINEPREFIX=" + self.path).encode() in environ:
                found.append(int(pid))
        return found

    def settle(self):
        """Waits until every program of the prefix has ended and the hives are written."""
        subprocess.run(["wineserver", "-w"], env=self.environment(), check=True, timeout=120)

    def restart(self):
        """What the next start of Windows does: the delayed deletions."""
        subprocess.run(["wineboot", "-r"], env=self.environment(), check=True, timeout=120)
        self.settle()

    def temp(self):
        """The user's %TEMP% folder."""
        users = os.path.join(self.path, "drive_c", "users")
        folders = [os.path.join(users, name, "Temp") for name in os.listdir(users)
                   if os.path.isdir(os.path.join(users, name, "Temp"))]
        assert len(folders) == 1, folders
        return folders[0]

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
    added = {f for f in files - old_files if not PLATFORM_FOLDERS.match(f) and not LOGS.match(f)}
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
        """Runs an uninstaller kept outside the prefix with exactly these arguments (`_?=` takes
        the rest of the line, blanks and all)."""
        code = self.prefix.exact(" ".join(['"%s"' % k2wine.windows_path(uninstaller)] +
                                          list(args)), **env)
        self.prefix.settle()
        self.prefix.restart()
        return code, ""

    def quiet_uninstall(self, *options, **env):
        """The Add/Remove entry's quiet command, as a deployment tool would run it: the exact
        command line, options before the folder that ends it. Returns the exit code, and what
        the game's folder held but the player's profile when the call returned (nothing when it
        was gone)."""
        command = self.prefix.registry()[ENTRY]["QuietUninstallString"]
        head, _, folder = command.partition(" _?=")
        code = self.prefix.exact(" ".join([head] + list(options) +
                                          (["_?=" + folder] if folder else [])), **env)
        left = os.listdir(self.prefix.unix(INSTALL_DIR)) if os.path.isdir(
            self.prefix.unix(INSTALL_DIR)) else []
        # The copy that did the work ends a moment after it: then the restart can delete it.
        self.prefix.settle()
        self.prefix.restart()
        return code, sorted(set(left) - {"profile"})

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
            "UninstallString": uninstaller + " _?=" + INSTALL_DIR,
            "QuietUninstallString": uninstaller + " /S _?=" + INSTALL_DIR,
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
        website = INSTALL_DIR + "\\" + WEBSITE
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


HOLD_FILE = os.path.join(k2wine.FIXTURE_DIR, "hold_file.exe")
PROCESS_OF = os.path.join(k2wine.FIXTURE_DIR, "process_of.exe")
GAME_MUTEX = os.environ["K2_GAME_MUTEX"]


def hold(test, env, *what):
    """Holds a file, or a named mutex or event, with hold_file.exe until the returned function
    lets it go."""
    holder = subprocess.Popen(["wine", HOLD_FILE] + list(what), env=env, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, cwd=env["WINEPREFIX"])
    test.addCleanup(holder.kill)
    test.assertEqual(holder.stdout.readline().strip(), b"held")
    return lambda: holder.communicate(b"", 60)


def setup_define(name):
    """A constant of the setup script, as its include files define it."""
    for include in os.listdir(INSTALLER_DIR):
        with open(os.path.join(INSTALLER_DIR, include), encoding="utf-8") as f:
            found = re.search(r'^!define %s "?([^"\n]*)"?$' % name, f.read(), re.M)
        if found:
            return found.group(1)
    raise KeyError(name)


FOLDER_LIMIT = int(setup_define("K2_FOLDER_LIMIT"))
SETUP_MUTEX = setup_define("K2_SETUP_MUTEX")
GAMES = "C:\\Games"
# The setup scripts of the previous release, whose record lists no files, and of the one before
# it, which kept no record, as they shipped.
PREVIOUS_SCRIPT = os.path.join(SOURCE_DIR, "tests", "fixtures", "installer", "Kelvarn2-previous.nsi")
BEFORE_PREVIOUS_SCRIPT = os.path.join(SOURCE_DIR, "tests", "fixtures", "installer",
                                      "Kelvarn2-before-previous.nsi")
OTHER_GAME = ["othergame.exe", "profile/othergame.sav"]


SECURITY_CALLS = ("advapi32.ConvertStringSecurityDescriptorToSecurityDescriptorW,"
                  "advapi32.SetNamedSecurityInfoW")


class Faults(unittest.TestCase):
    """Installs, upgrades and uninstalls tried as players and admins would, each in a prefix of
    its own. A setup or uninstaller that cannot finish leaves the computer as it was: a new
    install leaves nothing, an upgrade the installed game working."""
    maxDiff = None

    def setUp(self):
        self.prefix = Prefix(self)
        self.case = Setup("assert_installed")
        self.case.prefix = self.prefix

    def installed(self):
        """Installs the game silent; returns the snapshot after. (The installed game itself is
        checked by the Setup cases.)"""
        self.assertEqual(self.case.install()[0], 0)
        self.assertTrue(os.path.exists(self.prefix.unix(INSTALL_DIR + "\\Kelvarn2.exe")))
        return self.prefix.snapshot()

    def assert_one_instance(self):
        """One Game Explorer record, and the entry names it."""
        instance = self.prefix.registry()[ENTRY]["InstanceGUID"]
        self.assertEqual(self.records(), {GAME_UX + "\\" + instance}, "one record")

    def hold(self, *what):
        """Holds a file open without delete sharing, or a named mutex or event (kind, name), as
        another program would; returns the function that lets it go (a snapshot waits for every
        program of the prefix to end)."""
        return hold(self, self.prefix.environment(), *what)

    def run_game(self):
        """Starts the installed launcher with a game module that stays in its App_Run; returns
        the function that ends the game, and the files the game makes."""
        folder = self.prefix.unix(INSTALL_DIR)
        shutil.copy(os.path.join(k2wine.FIXTURE_DIR, "fixture_game.dll"),
                    os.path.join(folder, "Game.dll"))
        open(os.path.join(folder, "hold"), "w").close()
        before = self.prefix.snapshot()
        game = subprocess.Popen(["wine", INSTALL_DIR + "\\Kelvarn2.exe"],
                                env=self.prefix.environment(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, cwd=self.prefix.path)
        self.addCleanup(game.kill)
        events = os.path.join(folder, "events.log")
        deadline = time.time() + 60
        while not os.path.exists(events) or "holding" not in open(events).read():
            self.assertLess(time.time(), deadline, "the game never started")
            time.sleep(0.1)

        def end():
            open(os.path.join(folder, "release"), "w").close()
            self.assertEqual(game.wait(timeout=60), 0)
            relative = INSTALL_DIR[3:].replace("\\", "/") + "/"
            return {f for f in self.prefix.files() - before[1]
                    if f.startswith(relative + "profile/") or
                    f in (relative + "events.log", relative + "release")}
        return before, end

    def small_drive(self, kilobytes):
        """Drive K: on a file system of that size."""
        mount = os.path.join(self.prefix.path, "small")
        os.mkdir(mount)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % kilobytes, "k2", mount],
                              capture_output=True)
        if done.returncode != 0:
            self.skipTest("no small file system can be mounted here: %s" % done.stderr)
        self.addCleanup(subprocess.run, ["umount", "-l", mount])
        os.symlink(mount, os.path.join(self.prefix.path, "dosdevices", "k:"))
        return mount

    def shipped_kb(self):
        return sum(os.path.getsize(os.path.join(k2wine.BIN_DIR, name))
                   for name in COPIED) // 1024

    def records(self):
        registry = self.prefix.registry()
        return {key for key in registry if key.rpartition("\\")[0] in (GAME_UX, FALLBACK)}

    def run_setup(self, *args):
        """The setup, silent, waited for by itself only."""
        return self.prefix.run(SETUP, "/S", *args)[0]

    def test_a_locked_exe_leaves_the_installed_game_as_it_was(self):
        before = self.installed()
        release = self.hold(INSTALL_DIR + "\\Kelvarn2.exe")
        self.assertEqual(self.run_setup(), 3, "in use, nothing changed")
        release()
        self.case.assert_as_before(before)

    def test_an_upgrade_failing_after_registering_puts_the_installed_game_back(self):
        self.installed()
        # Something in the way of the Start menu shortcut, the upgrade's last step but the entry.
        os.remove(self.prefix.unix(SHORTCUT))
        os.mkdir(self.prefix.unix(SHORTCUT))
        before = self.prefix.snapshot()
        self.assertEqual(self.run_setup(), 2, "the upgrade failed")
        self.case.assert_as_before(before)
        self.assert_one_instance()
        code, printed = self.prefix.run(INSTALL_DIR + "\\Kelvarn2.exe")
        self.assertEqual(code, 0, printed)

    def test_an_upgrade_while_the_game_runs_changes_nothing(self):
        self.installed()
        before, end = self.run_game()
        self.assertEqual(self.run_setup(), 3, "the game runs, nothing changed")
        self.case.assert_as_before(before, end())

    def test_an_uninstall_while_the_game_runs_removes_nothing(self):
        self.installed()
        before, end = self.run_game()
        command = self.prefix.registry()[ENTRY]["QuietUninstallString"]
        self.assertEqual(self.prefix.exact(command), 3, "the game runs, nothing removed")
        played = end()
        self.prefix.settle()
        self.prefix.restart()
        self.case.assert_as_before(before, played)

    def start_exact(self, command, out):
        """Starts a command line as exact() runs it, its exit code to go to out; returns the
        Linux process, ended when the test ends."""
        caller = subprocess.Popen(self.prefix.exact_command(command), stdout=out,
                                  stderr=subprocess.DEVNULL, env=self.prefix.environment(),
                                  cwd=self.prefix.path)
        self.addCleanup(caller.kill)
        return caller

    def wait_until(self, done, caller, what):
        deadline = time.time() + 60
        while not done():
            self.assertLess(time.time(), deadline, what)
            self.assertIsNone(caller.poll(), "the uninstaller ended first: " + what)
            time.sleep(0.01)

    @staticmethod
    def logged(log, text):
        try:
            with open(log, "rb") as f:
                return text.encode("utf-16-le") in f.read()
        except FileNotFoundError:
            return False

    def test_the_uninstall_commands_return_when_the_uninstall_is_done(self):
        before = self.prefix.snapshot()
        self.installed()
        entry = self.prefix.registry()[ENTRY]
        log = os.path.join(self.prefix.temp(), UNINSTALL_LOG)
        folder = self.prefix.unix(INSTALL_DIR)
        with tempfile.TemporaryFile() as out:
            caller = self.start_exact(entry["QuietUninstallString"], out)
            # The uninstaller the caller waits for is stopped once its copy has begun its log,
            # so that what the folder holds when the copy says it is done is what the caller
            # would find the moment the call returned, however the two are scheduled. (Stopped
            # while it still starts the copy, it would keep the copy from starting.)
            self.wait_until(lambda: self.logged(log, "/K2OUTER="), caller,
                            "the uninstaller started no copy")
            waited = self.prefix.processes("Uninstall.exe", "_?=",
                                           without=("/K2OUTER=", "exitcode.exe"))
            self.assertEqual(len(waited), 1, "the uninstaller the caller waits for")
            os.kill(waited[0], signal.SIGSTOP)
            try:
                self.wait_until(lambda: self.logged(log, "Exit code "), caller,
                                "the copy did not finish")
                left = os.listdir(folder) if os.path.isdir(folder) else []
            finally:
                os.kill(waited[0], signal.SIGCONT)
            with open(log, encoding="utf-16") as f:
                self.assertEqual(left, [], "the game's folder when the copy said it was done; "
                                 "its log:\n" + f.read())
            self.assertEqual(caller.wait(timeout=60), 0, "exitcode.exe ran")
            out.seek(0)
            self.assertEqual(int(out.read().strip(), 16), 0, "the exit code")
        self.prefix.settle()
        self.prefix.restart()
        self.case.assert_as_before(before)
        # The player's command is the same but for the silent switch.
        self.assertEqual(entry["UninstallString"],
                         entry["QuietUninstallString"].replace(" /S ", " ", 1))

    def test_an_uninstall_whose_copy_dies_fails_and_returns(self):
        before = self.prefix.snapshot()
        self.installed()
        log = os.path.join(k2wine.temp_folder(self), "uninstall.log")
        head, _, folder = self.prefix.registry()[ENTRY]["QuietUninstallString"].partition(" _?=")
        command = "%s /LOG=%s _?=%s" % (head, k2wine.windows_path(log), folder)
        with tempfile.TemporaryFile() as out:
            outer = self.start_exact(command, out)
            # The copy that does the work runs from %TEMP%, in place (_?=), told whom to report to.
            # It is ended once it has begun its log: Wine's CreateProcess fails for a child that
            # dies while it is still starting, which this test does not mean to try.
            self.wait_until(lambda: self.prefix.processes("/K2OUTER=", "_?=") and
                            self.logged(log, "/K2OUTER="), outer, "the uninstaller started no copy")
            for pid in self.prefix.processes("/K2OUTER=", "_?="):
                os.kill(pid, signal.SIGKILL)
            try:
                self.assertEqual(outer.wait(timeout=60), 0, "exitcode.exe ran")
            except subprocess.TimeoutExpired:
                self.fail("the uninstaller still waits a minute after its copy ended")
            out.seek(0)
            self.assertEqual(int(out.read().strip(), 16), 2, "the uninstall failed")
        with open(log, encoding="utf-16") as f:
            self.assertIn("before it said it was done: the uninstall did not finish. Exit code 2.",
                          f.read())
        # A GameSetup the copy was starting as it was killed runs to its end on Windows; Wine
        # leaves it unstarted for good (no debugger can attach to it), so it is ended after a
        # while, as if it had never started.
        deadline = time.time() + 30
        while self.prefix.processes("GameSetup.exe") and time.time() < deadline:
            time.sleep(0.1)
        for pid in self.prefix.processes("GameSetup.exe"):
            os.kill(pid, signal.SIGKILL)
        # The admin runs it again, and it finishes. Only the killed copy's own plugins folder
        # stays in %TEMP%, as it does after any process that is killed.
        self.prefix.settle()
        killed = {name for name in self.prefix.files() - before[1]
                  if re.match(r"users/[^/]+/Temp/ns[^/]*\.tmp/", name)}
        self.assertEqual(self.case.quiet_uninstall(), (0, []))
        self.case.assert_as_before(before, killed)

    def test_a_nearly_full_disk_gives_a_whole_install_or_none(self):
        mount = self.small_drive(self.shipped_kb() + 64)
        before = self.prefix.snapshot()
        code, _ = self.case.install("/D=K:\\Kelvarn2")
        if code == 0:
            self.assertIn("Uninstall.exe", os.listdir(os.path.join(mount, "Kelvarn2")))
        else:
            self.assertEqual(code, 2)
            self.case.assert_as_before(before)
            self.assertEqual(os.listdir(mount), [])

    def test_a_full_disk_during_the_copy_leaves_nothing(self):
        mount = self.small_drive(self.shipped_kb() // 2)
        before = self.prefix.snapshot()
        self.assertEqual(self.case.install("/D=K:\\Kelvarn2")[0], 2)
        self.case.assert_as_before(before)
        self.assertEqual(os.listdir(mount), [])

    def other_game(self, folder, *names):
        """Another game's files in that folder."""
        for name in OTHER_GAME + list(names):
            path = os.path.join(self.prefix.unix(folder), name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if not name.endswith("/"):
                open(path, "w").close()

    def test_the_uninstaller_removes_only_its_own_folder(self):
        other = GAMES + "\\Other"
        self.other_game(other, "Game.dll")
        before = self.prefix.snapshot()
        self.installed()
        # An entry pointing elsewhere: the uninstaller works in its own folder.
        key = ENTRY.replace("\\Wow6432Node", "")
        self.assertEqual(self.prefix.run("reg", "add", key, "/v", "InstallLocation", "/d", other,
                                         "/f", "/reg:32")[0], 0)
        kept = self.prefix.unix(other + "\\Uninstall.exe")
        shutil.copy(self.prefix.unix(INSTALL_DIR + "\\Uninstall.exe"), kept)
        # Copied into another folder, the uninstaller refuses it.
        self.prefix.settle()
        self.assertEqual(self.prefix.exact(
            '"%s\\Uninstall.exe" /S /REMOVEPROFILE _?=%s' % (other, other)), 2)
        os.remove(kept)
        self.assertEqual(self.case.quiet_uninstall("/REMOVEPROFILE"), (0, []))
        self.case.assert_as_before(before)

    def test_an_uninstall_from_a_shared_folder_keeps_the_other_games_files(self):
        self.other_game(GAMES)
        before = self.prefix.snapshot()
        self.assertEqual(self.case.install("/D=" + GAMES)[0], 0)
        folder = self.prefix.unix(GAMES)
        self.assertTrue(os.path.exists(os.path.join(folder, "Uninstall.exe")))
        self.assertEqual(self.case.quiet_uninstall("/REMOVEPROFILE")[0], 0)
        self.case.assert_as_before(before)

    def test_a_setup_ended_after_registering_is_finished_by_the_next_one(self):
        before = self.prefix.snapshot()
        setup = subprocess.Popen(["wine", SETUP, "/S"], env=self.prefix.environment(),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 cwd=self.prefix.path)
        tasks = self.prefix.unix(TASKS)
        deadline = time.time() + 120
        while not (os.path.isdir(tasks) and os.listdir(tasks)):
            self.assertLess(time.time(), deadline, "the setup never registered the game")
            self.assertIsNone(setup.poll(), "the setup ended before it registered")
            time.sleep(0.01)
        setup.kill()
        setup.wait()
        subprocess.run(["wineserver", "-k"], env=self.prefix.environment())
        self.assertEqual(self.case.install()[0], 0)
        self.assert_one_instance()
        self.assertEqual(self.case.quiet_uninstall()[0], 0)
        # The ended setup's own temporary files are the platform's to remove.
        for name in os.listdir(self.prefix.unix("C:\\users")):
            temp = os.path.join(self.prefix.unix("C:\\users"), name, "Temp")
            for left in os.listdir(temp) if os.path.isdir(temp) else []:
                if re.match(r"^ns[^.]*\.tmp$", left):
                    shutil.rmtree(os.path.join(temp, left))
        self.case.assert_as_before(before)

    def test_two_setups_at_once_make_one_install(self):
        setups = []
        for _ in range(2):
            setups.append(subprocess.Popen(["wine", SETUP, "/S"], env=self.prefix.environment(),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                           cwd=self.prefix.path))
            time.sleep(0.5)
        self.assertEqual([setup.wait(timeout=300) for setup in setups], [0, 0],
                         self.default_logs())
        self.prefix.settle()
        self.assert_one_instance()

    def default_logs(self):
        """What the setups wrote to their default log in %TEMP%, for a failure's message."""
        logs = [os.path.join(d, "Kelvarn 2 Setup.log") for d, _, names in
                os.walk(self.prefix.unix("C:\\users")) if "Kelvarn 2 Setup.log" in names]
        return "\n".join(self.read_log(log) for log in logs)

    def test_a_folder_too_long_is_refused_before_anything_is_copied(self):
        before = self.prefix.snapshot()
        folder = "C:\\" + "\\".join(["k" * 31] * 6 + ["k" * 28])
        self.assertEqual(len(folder), 223)
        # The admin's log, where /LOG= says.
        log = os.path.join(k2wine.temp_folder(self), "setup.log")
        self.assertEqual(self.case.install("/LOG=" + k2wine.windows_path(log), "/D=" + folder)[0],
                         2)
        self.case.assert_as_before(before)
        with open(log, encoding="utf-16") as f:
            self.assertIn("The folder \"%s\" is too long" % folder,
                          f.read())

    def test_a_folder_it_cannot_use_is_refused(self):
        before = self.prefix.snapshot()
        for folder in ("C:\\", "Games\\Kelvarn2"):
            self.assertEqual(self.case.install("/D=" + folder)[0], 2, folder)
            self.case.assert_as_before(before)
            # The default log, in %TEMP%.
            self.assertIn('cannot hold Kelvarn 2: choose a folder with its full path',
                          self.default_logs())

    def admin_log(self):
        return os.path.join(k2wine.temp_folder(self), "admin.log")

    def read_log(self, log):
        with open(log, encoding="utf-16") as f:
            return f.read()

    def test_a_folder_holding_another_programs_files_is_refused(self):
        other = GAMES + "\\Other"
        theirs = {name: ("another program's " + name).encode() for name in
                  ("Uninstall.exe", "Game.dll", "GameSetup.exe")}
        for name, data in theirs.items():
            os.makedirs(self.prefix.unix(other), exist_ok=True)
            with open(self.prefix.unix(other + "\\" + name), "wb") as f:
                f.write(data)
        before = self.prefix.snapshot()
        log = self.admin_log()
        self.assertEqual(self.case.install("/LOG=" + k2wine.windows_path(log), "/D=" + other)[0],
                         2)
        self.case.assert_as_before(before)
        for name, data in theirs.items():
            with open(self.prefix.unix(other + "\\" + name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        self.assertIn(other + "\\Game.dll", self.read_log(log))

    def test_the_files_the_setup_writes_are_checked_as_those_it_copies(self):
        # Uninstall.exe and the web link are written, not copied: another program's is refused
        # all the same.
        other = GAMES + "\\Other"
        os.makedirs(self.prefix.unix(other))
        before = self.prefix.snapshot()
        for name in ("Uninstall.exe", WEBSITE):
            with self.subTest(name):
                path = self.prefix.unix(other + "\\" + name)
                with open(path, "wb") as f:
                    f.write(b"another program's file")
                log = self.admin_log()
                self.assertEqual(self.case.install("/LOG=" + k2wine.windows_path(log),
                                                   "/D=" + other)[0], 2)
                self.assertIn(other + "\\" + name + " is another program's file",
                              self.read_log(log))
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), b"another program's file")
                os.remove(path)
                self.case.assert_as_before(before)

    def test_an_uninstall_without_the_record_keeps_a_profile_folder_it_did_not_make(self):
        self.other_game(GAMES)
        before = self.prefix.snapshot()
        self.assertEqual(self.case.install("/D=" + GAMES)[0], 0)
        kept = os.path.join(self.prefix.path, "Uninstall-copy.exe")
        shutil.copy(self.prefix.unix(GAMES + "\\Uninstall.exe"), kept)
        for name in SHIPPED:  # the game's files deleted by hand, its record with them
            os.remove(self.prefix.unix(GAMES + "\\" + name))
        self.assertEqual(self.case.uninstall(kept, "/S", "/REMOVEPROFILE", "_?=" + GAMES)[0], 0)
        self.case.assert_as_before(before)

    def previous_setup(self, script=PREVIOUS_SCRIPT, version="0.9.0"):
        """An earlier release's setup, built from its script as it was. It ships this build's
        files, each with a few bytes more, so that an upgrade shows it replaced them."""
        folder = os.path.join(k2wine.temp_folder(self), version)
        os.mkdir(folder)
        shutil.copy(script, os.path.join(folder, "Kelvarn2.nsi"))
        os.mkdir(os.path.join(folder, "bin"))
        for name in PREVIOUS_COPIED:
            with open(os.path.join(k2wine.BIN_DIR, name), "rb") as f:
                data = f.read()
            with open(os.path.join(folder, "bin", name), "wb") as f:
                f.write(data + b"previous release")
        setup = os.path.join(folder, "Kelvarn2-Setup-%s.exe" % version)
        with open(os.path.join(os.path.dirname(SETUP), "Build.nsh"), encoding="utf-8") as f:
            build = f.read()
        for name, value in (("K2_VERSION", version), ("K2_FILE_VERSION", version + ".0"),
                            ("K2_BIN_DIR", os.path.join(folder, "bin")),
                            ("K2_SETUP_FILE", setup)):
            build = re.sub(r'^!define %s ".*"$' % name, '!define %s "%s"' % (name, value), build,
                           flags=re.M)
        with open(os.path.join(folder, "Build.nsh"), "w", encoding="utf-8") as f:
            f.write(build)
        subprocess.run(["makensis", "-V2", "-INPUTCHARSET", "UTF8",
                        "-DK2_BUILD_NSH=" + os.path.join(folder, "Build.nsh"),
                        os.path.join(folder, "Kelvarn2.nsi")], check=True, timeout=300,
                       stdout=subprocess.DEVNULL)
        return setup

    def record(self):
        """The sections of the record in the game's folder."""
        with open(self.prefix.unix(INSTALL_DIR + "\\Kelvarn2.installed"), "rb") as f:
            data = f.read()
        text = data.decode("utf-16") if data[:2] == b"\xff\xfe" else data.decode("utf-8")
        record = configparser.ConfigParser(strict=False, interpolation=None)
        record.optionxform = str
        record.read_string(text)
        return {name: dict(record[name]) for name in record.sections()}

    def set_entry(self, values):
        """The Add/Remove entry made anew with these values, none if None."""
        key = ENTRY.replace("\\Wow6432Node", "")
        self.prefix.run("reg", "delete", key, "/f", "/reg:32")
        for name, data in (values or {}).items():
            kind = "REG_DWORD" if isinstance(data, int) else "REG_SZ"
            self.assertEqual(self.prefix.run("reg", "add", key, "/v", name, "/t", kind, "/d",
                                             str(data), "/f", "/reg:32")[0], 0)
        self.prefix.settle()

    def test_an_install_of_the_previous_setup_is_upgraded_and_uninstalled(self):
        self.upgrade_an_earlier_release(self.previous_setup())

    def test_an_install_of_the_setup_before_the_previous_one_is_upgraded_and_uninstalled(self):
        self.upgrade_an_earlier_release(self.previous_setup(BEFORE_PREVIOUS_SCRIPT, "0.8.0"))

    def upgrade_an_earlier_release(self, previous):
        """An install of an earlier release's setup: the entry's instance names it, and today's
        setup upgrades it and uninstalls it, keeping the player's saves unless told otherwise."""
        before = self.prefix.snapshot()
        relative = INSTALL_DIR[3:].replace("\\", "/") + "/"
        saved = ["profile/saves/game1.sav"]
        for options in ((), ("/REMOVEPROFILE",)):
            self.assertEqual(self.prefix.run(previous, "/S")[0], 0)
            self.prefix.settle()
            entry = self.prefix.registry()[ENTRY]
            recorded = os.path.exists(self.prefix.unix(INSTALL_DIR + "\\Kelvarn2.installed"))
            if recorded:
                old = self.record()
                self.assertNotIn("Owned", old, "the previous setup's record")
                self.assertEqual(old["Kelvarn 2"]["Instance"], entry["InstanceGUID"])
            for name in saved:  # the player played
                path = self.prefix.unix(INSTALL_DIR + "\\" + name.replace("/", "\\"))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                open(path, "w").close()
            installed = self.prefix.snapshot()
            # A record of another instance than the entry's, or with no entry, stays another
            # program's; without a record, only the entry can name the install.
            others = () if options else (
                dict(entry, InstanceGUID="{16EEB11E-0BB1-43A6-9914-4A4C805C274F}"), None)[
                0 if recorded else 1:]
            for other in others:
                self.set_entry(other)
                log = self.admin_log()
                self.assertEqual(self.run_setup("/LOG=" + k2wine.windows_path(log)), 2, other)
                self.assertIn(INSTALL_DIR + "\\Kelvarn2.exe is another program's file",
                              self.read_log(log))
                self.set_entry(entry)
                self.case.assert_as_before(installed)

            self.assertEqual(self.run_setup(), 0, "the upgrade")
            self.prefix.settle()
            self.case.assert_installed(entry["InstanceGUID"])
            self.assert_one_instance()
            for name in COPIED:
                with open(os.path.join(k2wine.BIN_DIR, name), "rb") as f, \
                        open(self.prefix.unix(INSTALL_DIR + "\\" + name), "rb") as g:
                    self.assertEqual(f.read(), g.read(), name + " replaced")
            new = self.record()
            self.assertEqual(new["Owned"], {name: "1" for name in SHIPPED
                                            if name != "Kelvarn2.installed"})
            self.assertEqual((new["Kelvarn 2"]["Instance"], new["Kelvarn 2"]["OwnsProfile"]),
                             (entry["InstanceGUID"], "1"))

            self.assertEqual(self.case.quiet_uninstall(*options), (0, []))
            kept = set() if options else {relative, relative + "profile/",
                                          relative + "profile/saves/"} | {
                relative + name for name in saved}
            self.case.assert_as_before(before, kept)
            if not options:
                shutil.rmtree(self.prefix.unix(INSTALL_DIR))

    def test_a_quoted_folder_option_installs_there(self):
        before = self.prefix.snapshot()
        folder = GAMES + "\\Kelvarn 2"
        code = self.prefix.exact('"%s" /S "/D=%s"' % (k2wine.windows_path(SETUP), folder))
        self.assertEqual(code, 0)
        self.prefix.settle()
        self.assertTrue(os.path.exists(self.prefix.unix(folder + "\\Kelvarn2.exe")))
        self.assertEqual(self.prefix.registry()[ENTRY]["InstallLocation"], folder)
        self.assertEqual(self.case.quiet_uninstall()[0], 0)
        self.case.assert_as_before(before)

    def test_a_folder_beyond_the_code_page_works_or_is_refused_before_anything_is_copied(self):
        # The first reaches the setup quoted whole (it has a blank), the second as it is.
        for folder in ("C:\\Игры\\Кельварн 2", "C:\\ゲーム\\ケルヴァーン2"):
            before = self.prefix.snapshot()
            log = self.admin_log()
            code, _ = self.case.install("/LOG=" + k2wine.windows_path(log), "/D=" + folder)
            if code == 0:
                self.assertTrue(os.path.exists(self.prefix.unix(folder + "\\Kelvarn2.exe")))
                self.assertEqual(self.case.quiet_uninstall()[0], 0, folder)
            else:
                self.assertEqual(code, 2, folder)
                self.assertIn('The folder "%s" has characters' % folder, self.read_log(log))
                self.assertNotIn("GameSetup", self.read_log(log), "refused before registering")
            self.case.assert_as_before(before)

    def test_a_setup_mutex_that_cannot_be_made_ends_the_setup(self):
        before = self.prefix.snapshot()
        # An event of the machine-wide name: a mutex of that name cannot be made.
        release = self.hold("event", "Global\\" + SETUP_MUTEX)
        log = self.admin_log()
        try:
            code = self.run_setup("/LOG=" + k2wine.windows_path(log))
        finally:
            release()
        self.assertEqual(code, 2)
        self.case.assert_as_before(before)
        self.assertIn("could not take the setup mutex", self.read_log(log))

    def test_a_failed_rollback_says_what_did_not_come_back(self):
        self.installed()
        # An installed game that cannot be registered again, and an upgrade that fails after it
        # registered its own.
        shutil.copy(HOLD_FILE, self.prefix.unix(INSTALL_DIR + "\\Kelvarn2.exe"))
        os.remove(self.prefix.unix(SHORTCUT))
        os.mkdir(self.prefix.unix(SHORTCUT))
        log = self.admin_log()
        self.assertEqual(self.run_setup("/LOG=" + k2wine.windows_path(log)), 2)
        text = self.read_log(log)
        self.assertIn("could not be added to the Games folder again", text)
        self.assertNotIn("installed as it was", text)

    def test_a_rollback_that_cannot_put_a_file_back_names_it(self):
        self.installed()
        os.remove(self.prefix.unix(SHORTCUT))
        os.mkdir(self.prefix.unix(SHORTCUT))
        log = self.admin_log()
        setup = subprocess.Popen(["wine", SETUP, "/S", "/LOG=" + k2wine.windows_path(log)],
                                 env=self.prefix.environment(), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, cwd=self.prefix.path)
        self.addCleanup(setup.kill)
        # Once the new files are in, a program takes one of them, so that the rollback cannot
        # write the installed version's back. The setup waits meanwhile.
        deadline = time.time() + 120
        while not self.logged(log, "GameSetup register"):
            self.assertLess(time.time(), deadline, "the setup never registered the game")
            self.assertIsNone(setup.poll(), "the setup ended before it registered")
            time.sleep(0.01)
        stopped = self.prefix.processes(os.path.basename(SETUP))
        for pid in stopped:
            os.kill(pid, signal.SIGSTOP)
        try:
            release = self.hold(INSTALL_DIR + "\\pf.dll")
        finally:
            for pid in stopped:
                os.kill(pid, signal.SIGCONT)
        self.assertEqual(setup.wait(timeout=300), 2)
        release()
        text = self.read_log(log)
        self.assertIn("Could not put back %s\\pf.dll." % INSTALL_DIR, text)
        self.assertIn("but not:\n%s\\pf.dll" % INSTALL_DIR, text)
        self.assertNotIn("installed as it was", text)

    def hold_setup_mutex(self, command, count):
        """Starts count command lines while the setup mutex is held, lets it go once each has
        started; returns their exit codes."""
        release = self.hold("mutex", "Global\\" + SETUP_MUTEX)
        outs = [tempfile.TemporaryFile() for _ in range(count)]
        callers = []
        for out in outs:
            callers.append(self.start_exact(command, out))
            self.addCleanup(out.close)
        time.sleep(3)
        ended = []
        for caller, out in zip(callers, outs):
            if caller.poll() is not None:
                out.seek(0)
                ended.append(out.read().decode("utf-8", "replace"))
        self.assertEqual(ended, [], "they wait for the setup mutex: these ended")
        release()
        codes = []
        for caller, out in zip(callers, outs):
            self.assertEqual(caller.wait(timeout=300), 0, "exitcode.exe ran")
            out.seek(0)
            codes.append(int(out.read().strip(), 16))
        self.prefix.settle()
        return codes

    def test_setups_waiting_for_each_other_all_reach_their_log(self):
        log = self.admin_log()
        codes = self.hold_setup_mutex('"%s" /S /LOG=%s' % (k2wine.windows_path(SETUP),
                                                           k2wine.windows_path(log)), 2)
        self.assertEqual(codes, [0, 0])
        self.assert_one_instance()
        text = self.read_log(log)
        self.assertEqual(text.count("Kelvarn 2 Setup.log: Kelvarn 2"), 2, text)
        self.assertEqual(text.count("Done."), 2, text)

    def test_uninstalls_waiting_for_each_other_all_reach_their_log(self):
        before = self.prefix.snapshot()
        self.installed()
        codes = self.hold_setup_mutex(self.prefix.registry()[ENTRY]["QuietUninstallString"], 2)
        self.assertEqual(codes, [0, 0])
        text = self.read_log(os.path.join(self.prefix.temp(), UNINSTALL_LOG))
        self.assertEqual(text.count("Kelvarn 2 Uninstall.log: Kelvarn 2"), 2, text)
        self.assertEqual(text.count("Exit code 0."), 2, text)
        self.prefix.restart()
        self.case.assert_as_before(before)

    def test_the_folder_limit_leaves_room_for_what_the_game_writes(self):
        for length, expected in ((FOLDER_LIMIT, 0), (FOLDER_LIMIT + 1, 2)):
            before = self.prefix.snapshot()
            parts = ["k" * 30] * 7
            folder = ("C:\\" + "\\".join(parts))[:length]
            self.assertEqual(len(folder), length)
            log = self.admin_log()
            code, _ = self.case.install("/LOG=" + k2wine.windows_path(log), "/D=" + folder)
            self.assertEqual(code, expected, length)
            if code == 0:
                self.assertEqual(self.prefix.registry()[ENTRY]["InstallLocation"], folder)
                self.assertEqual(self.case.quiet_uninstall()[0], 0)
            else:
                self.assertIn('The folder "%s" is too long' % folder, self.read_log(log))
            self.case.assert_as_before(before)

    def test_a_folder_refused_is_named_as_given(self):
        before = self.prefix.snapshot()
        for option, expected in (
                ('/D="C:\\Games\\K2"', 'The folder "C:\\Games\\K2" is in quotes'),
                ("/D=C:/Games/K2", 'The folder "C:/Games/K2" has a forward slash')):
            log = self.admin_log()
            command = '"%s" /S /LOG=%s %s' % (k2wine.windows_path(SETUP), k2wine.windows_path(log),
                                              option)
            self.assertEqual(self.prefix.exact("", K2_COMMAND=command), 2, option)
            self.case.assert_as_before(before)
            self.assertIn(expected, self.read_log(log))

    def test_the_game_is_found_by_its_mutex_alone(self):
        before = self.installed()
        user = os.path.basename(os.path.dirname(self.prefix.temp()))
        release = self.hold("mutex", GAME_MUTEX + user)
        try:
            self.assertEqual(self.run_setup(), 3, "the game runs, nothing changed")
        finally:
            release()
        self.case.assert_as_before(before)

    def test_the_users_group_may_change_the_profile_folder(self):
        # Wine keeps no access lists on files, only the Unix mode, so what the setup asked for is
        # read from its calls: the access list it described, and that setting it succeeded.
        relay = "HKCU\\Software\\Wine\\Debug"
        self.assertEqual(self.prefix.run("reg", "add", relay, "/v", "RelayInclude", "/f", "/d",
                                         SECURITY_CALLS.replace(",", ";"))[0], 0)
        done = subprocess.run(["wine", SETUP, "/S"], env=self.prefix.environment(
            WINEDEBUG="+relay"), capture_output=True, timeout=300, cwd=self.prefix.path)
        self.assertEqual(done.returncode, 0)
        trace = done.stderr.decode("utf-8", "replace")
        described = re.findall(r'ConvertStringSecurityDescriptorToSecurityDescriptorW\(\w+ L"([^"]*)"',
                               trace)
        self.assertEqual(len(described), 1, described)
        aces = re.findall(r"\((A);([A-Z]*);([^;]*);;;([^)]*)\)", described[0])
        modify = 0x1301BF  # read, write, execute and delete
        self.assertTrue([ace for ace in aces if ace[3] in ("S-1-5-32-545", "BU") and
                         "OI" in ace[1] and "CI" in ace[1] and
                         int(ace[2], 16) & modify == modify], aces)
        profile = (INSTALL_DIR + "\\profile").replace("\\", "\\\\")
        self.assertRegex(trace, r'Call advapi32\.SetNamedSecurityInfoW\(\w+ L"%s",00000001,00000004,'
                         % re.escape(profile))
        self.assertRegex(trace, r"Ret  advapi32\.SetNamedSecurityInfoW\(\) retval=00000000")

    # What a standard user may change: the game's folder (under their profile), its profile\ (under
    # Program Files too). Links are made as Wine makes a player's: Unix symbolic links, which
    # Windows code sees as reparse points (folders) or as the file behind them (files). Wine 8 makes
    # no junctions (it has no FSCTL_SET_REPARSE_POINT), so those are tried on Windows only.

    def tree(self, folder):
        """What a folder holds, files with their contents, without following links."""
        found = {}
        for parent, dirs, names in os.walk(self.prefix.unix(folder)):
            for name in dirs + names:
                path = os.path.join(parent, name)
                relative = os.path.relpath(path, self.prefix.unix(folder))
                if os.path.islink(path) or os.path.isdir(path):
                    found[relative] = os.readlink(path) if os.path.islink(path) else "/"
                else:
                    with open(path, "rb") as f:
                        found[relative] = f.read()
        return found

    def victim(self, folder):
        """Another owner's folder with files and a subfolder; returns what it holds."""
        for name, data in (("letter.txt", b"a letter"), ("photos\\summer.jpg", b"a photo")):
            path = self.prefix.unix(folder + "\\" + name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        return self.tree(folder)

    def link(self, path, target):
        """Replaces what is at path by a Unix symbolic link to target (both Windows paths)."""
        unix = self.prefix.unix(path)
        if os.path.isdir(unix) and not os.path.islink(unix):
            shutil.rmtree(unix)
        elif os.path.lexists(unix):
            os.remove(unix)
        os.symlink(self.prefix.unix(target), unix)

    def record_text(self, folder=INSTALL_DIR):
        with open(self.prefix.unix(folder + "\\Kelvarn2.installed"), "rb") as f:
            data = f.read()
        text = data.decode("utf-16") if data[:2] == b"\xff\xfe" else data.decode("utf-8")
        return text.replace("\r\n", "\n")

    def write_record(self, text, folder=INSTALL_DIR):
        with open(self.prefix.unix(folder + "\\Kelvarn2.installed"), "w", encoding="utf-16") as f:
            f.write(text)

    def uninstall_log(self):
        return self.read_log(os.path.join(self.prefix.temp(), UNINSTALL_LOG))

    def assert_still_installed(self):
        registry = self.prefix.registry()
        self.assertIn("QuietUninstallString", registry.get(ENTRY, {}), "the entry stays")
        self.assertTrue(os.path.exists(self.prefix.unix(INSTALL_DIR + "\\Uninstall.exe")),
                        "and so does its uninstaller")
        self.assert_one_instance()

    def test_a_link_in_the_profile_is_never_entered(self):
        documents = "C:\\Player\\Documents"
        profile = INSTALL_DIR + "\\profile"
        for linked, options, code in (("", ("/REMOVEPROFILE",), 2),
                                      ("\\saves", ("/REMOVEPROFILE",), 2),
                                      ("\\saves\\old", ("/REMOVEPROFILE",), 2),
                                      ("", (), 0)):
            with self.subTest(linked=linked, options=options):
                self.installed()
                os.makedirs(self.prefix.unix(profile + "\\saves"), exist_ok=True)
                open(self.prefix.unix(profile + "\\saves\\game1.sav"), "w").close()
                held = self.victim(documents) if options else {}
                os.makedirs(self.prefix.unix(documents), exist_ok=True)
                self.link(profile + linked, documents)
                try:
                    left = self.case.quiet_uninstall(*options)[0]
                    self.assertTrue(os.path.isdir(self.prefix.unix(documents)))
                    self.assertEqual(self.tree(documents), held, "what the link leads to")
                    self.assertEqual(left, code)
                    self.assertTrue(os.path.islink(self.prefix.unix(profile + linked)))
                    if code:
                        self.assertIn("%s%s is a link" % (profile, linked), self.uninstall_log())
                finally:
                    shutil.rmtree(self.prefix.unix("C:\\Player"))
                    shutil.rmtree(self.prefix.unix(INSTALL_DIR), True)

    def test_a_linked_record_or_game_file_is_never_followed(self):
        win_ini = "C:\\windows\\win.ini"
        with open(self.prefix.unix(win_ini), "rb") as f:
            ini = f.read()
        theirs = "C:\\Other\\their.dll"
        os.makedirs(self.prefix.unix("C:\\Other"))
        with open(self.prefix.unix(theirs), "wb") as f:
            f.write(b"another program's file")
        self.installed()
        record = INSTALL_DIR + "\\Kelvarn2.installed"
        kept = os.path.join(k2wine.temp_folder(self), "record")
        shutil.copy(self.prefix.unix(record), kept)
        self.link(record, win_ini)
        log = self.admin_log()
        self.assertEqual(self.run_setup("/LOG=" + k2wine.windows_path(log)), 2, "the upgrade")
        self.assertIn(record + " is a link", self.read_log(log))
        self.assertEqual(self.case.quiet_uninstall()[0], 2)
        self.assertIn(record + " is a link", self.uninstall_log())
        with open(self.prefix.unix(win_ini), "rb") as f:
            self.assertEqual(f.read(), ini, "win.ini")
        self.assert_still_installed()

        os.remove(self.prefix.unix(record))
        shutil.copy(kept, self.prefix.unix(record))
        # An owned file made a symbolic link, then a hard link, to another program's file.
        dll = INSTALL_DIR + "\\Game.dll"
        for make in (lambda: self.link(dll, theirs),
                     lambda: (os.remove(self.prefix.unix(dll)),
                              os.link(self.prefix.unix(theirs), self.prefix.unix(dll)))):
            if not os.path.exists(self.prefix.unix(INSTALL_DIR + "\\Uninstall.exe")):
                shutil.rmtree(self.prefix.unix(INSTALL_DIR))
                self.installed()
            make()
            self.assertEqual(self.run_setup("/LOG=" + k2wine.windows_path(log)), 2, "the upgrade")
            self.assertIn(dll + " is a link", self.read_log(log))
            self.assertEqual(self.case.quiet_uninstall()[0], 2)
            self.assertIn(dll + " is a link", self.uninstall_log())
            with open(self.prefix.unix(theirs), "rb") as f:
                self.assertEqual(f.read(), b"another program's file")
            self.assertEqual(os.listdir(self.prefix.unix(INSTALL_DIR)), ["Game.dll"],
                             "only the link is left")

    def test_the_instance_acted_on_is_the_one_the_entry_names(self):
        self.installed()
        # Another game, registered as the setup registers its own.
        other, guid = "C:\\Other", "{16EEB11E-0BB1-43A6-9914-4A4C805C274F}"
        os.makedirs(self.prefix.unix(other))
        shutil.copy(self.prefix.unix(INSTALL_DIR + "\\Kelvarn2.exe"),
                    self.prefix.unix(other + "\\Other.exe"))
        tool = INSTALL_DIR + "\\GameSetup.exe"
        self.assertEqual(self.prefix.run(tool, "register", "--all", other + "\\Other.exe",
                                         other, guid)[0], 0)
        self.assertEqual(self.prefix.run(tool, "add-task", "--all", guid, "--play", "0", "Other",
                                         other + "\\Other.exe")[0], 0)
        text = self.record_text()
        ours = re.search(r"^Instance=(.*)$", text, re.M).group(1)
        self.write_record(text.replace(ours, guid))
        before = self.prefix.snapshot()
        self.assertEqual(self.case.quiet_uninstall()[0], 2)
        self.assertIn("names instance %s, not the installed %s" % (guid, ours),
                      self.uninstall_log())
        self.case.assert_as_before(before)

    def test_only_folders_this_install_made_are_removed(self):
        others = ["C:\\Vendor\\Tools", "C:\\Player\\Documents\\My Saves", "C:\\Player\\Documents"]
        for folder in others:
            os.makedirs(self.prefix.unix(folder), exist_ok=True)
        before = self.prefix.snapshot()
        game = GAMES + "\\Kelvarn 2"
        self.assertEqual(self.case.install("/D=" + game)[0], 0)
        # Folders it did not make listed as made, and a count that would take hours to walk.
        text = re.sub(r"\[Folders\]\n(?:[^[].*\n)*", "", self.record_text(game))
        self.write_record(text + "[Folders]\n" + "".join(
            "%d=%s\n" % (n, folder) for n, folder in enumerate([game] + others, 1)) +
            "Count=3000000\n", game)
        started = time.time()
        self.assertEqual(self.case.quiet_uninstall()[0], 0)
        self.assertLess(time.time() - started, 60, "the uninstall's time")
        self.case.assert_as_before(before)

    def test_an_unreadable_record_fails_the_uninstall_and_keeps_the_uninstaller(self):
        self.installed()
        path = self.prefix.unix(INSTALL_DIR + "\\Kelvarn2.installed")
        with open(path, "rb") as f:
            good = f.read()
        text = self.record_text()
        long_instance = re.sub(r"^Instance=.*$", "Instance={" + "7" * 20000 + "}", text, flags=re.M)
        truncated = text[:text.index("Instance=") + 20].encode("utf-16")
        for damage, data in (("emptied", b""), ("truncated", truncated),
                             ("a long instance", long_instance.encode("utf-16"))):
            with self.subTest(damage):
                with open(path, "wb") as f:
                    f.write(data)
                before = self.prefix.snapshot()
                self.assertEqual(self.case.quiet_uninstall()[0], 2)
                log = self.uninstall_log()
                self.assertIn("The record %s\\Kelvarn2.installed could not be read" % INSTALL_DIR,
                              log)
                self.assertTrue(log.endswith("Exit code 2.\n"), log[-300:])
                self.case.assert_as_before(before)
                self.assert_still_installed()
        with open(path, "wb") as f:
            f.write(good)
        self.assertEqual(self.case.quiet_uninstall()[0], 0, "the entry's uninstaller still works")

    def test_a_stale_record_does_not_make_a_file_ours(self):
        other = GAMES + "\\Other"
        os.makedirs(self.prefix.unix(other))
        with open(self.prefix.unix(other + "\\Game.dll"), "wb") as f:
            f.write(b"another program's Game.dll")
        with open(self.prefix.unix(other + "\\Kelvarn2.installed"), "w", encoding="utf-16") as f:
            f.write("[Kelvarn 2]\nInstance={16EEB11E-0BB1-43A6-9914-4A4C805C274F}\n"
                    "Version=1.0.0\nOwnsProfile=1\n[Owned]\nGame.dll=1\n")
        before = self.prefix.snapshot()
        log = self.admin_log()
        self.assertEqual(self.case.install("/LOG=" + k2wine.windows_path(log), "/D=" + other)[0],
                         2)
        self.assertIn(other + "\\Game.dll is another program's file", self.read_log(log))
        self.case.assert_as_before(before)

    def test_a_profile_file_held_open_fails_the_uninstall_naming_it(self):
        self.installed()
        save = INSTALL_DIR + "\\profile\\saves\\game1.sav"
        os.makedirs(os.path.dirname(self.prefix.unix(save)), exist_ok=True)
        open(self.prefix.unix(save), "w").close()
        release = self.hold(save)
        head, _, folder = self.prefix.registry()[ENTRY]["QuietUninstallString"].partition(" _?=")
        code = self.prefix.exact("%s /REMOVEPROFILE _?=%s" % (head, folder))
        release()
        self.assertEqual(code, 2)
        self.assertIn("Could not remove %s" % save, self.uninstall_log())

    def test_an_owned_file_replaced_by_a_folder_has_its_own_reason(self):
        self.installed()
        dll = INSTALL_DIR + "\\Game.dll"
        os.remove(self.prefix.unix(dll))
        os.mkdir(self.prefix.unix(dll))
        before = self.prefix.snapshot()
        log = self.admin_log()
        self.assertEqual(self.run_setup("/LOG=" + k2wine.windows_path(log)), 2, "the upgrade")
        self.assertIn(dll + " is a folder", self.read_log(log))
        self.assertNotIn("is open in another program", self.read_log(log))
        self.case.assert_as_before(before)
        self.assertEqual(self.case.quiet_uninstall()[0], 2)
        self.assertIn(dll + " is a folder", self.uninstall_log())
        self.assertEqual(os.listdir(self.prefix.unix(INSTALL_DIR)), ["Game.dll"])

    def test_folder_names_windows_treats_specially_are_refused_before_anything_is_made(self):
        before = self.prefix.snapshot()
        for folder in (GAMES + "\\CON", GAMES + "\\nul.txt\\Kelvarn 2", GAMES + "\\K2.",
                       GAMES + "\\K2 ", GAMES + "\\Com1", GAMES + "\\K2 \\Kelvarn 2"):
            with self.subTest(folder):
                log = self.admin_log()
                command = '"%s" /S /LOG=%s /D=%s' % (k2wine.windows_path(SETUP),
                                                     k2wine.windows_path(log), folder)
                self.assertEqual(self.prefix.exact("", K2_COMMAND=command), 2)
                self.assertIn('The folder "%s"' % folder, self.read_log(log))
                self.case.assert_as_before(before)

    def test_an_uninstall_given_a_drive_writes_its_log(self):
        self.installed()
        kept = os.path.join(self.prefix.path, "Uninstall-copy.exe")
        shutil.copy(self.prefix.unix(INSTALL_DIR + "\\Uninstall.exe"), kept)
        before = self.prefix.snapshot()
        log = self.admin_log()
        self.assertEqual(self.case.uninstall(kept, "/S", "/LOG=" + k2wine.windows_path(log),
                                             "_?=C:\\")[0], 2)
        self.assertIn('"C:" is not a folder Kelvarn 2 could be installed in', self.read_log(log))
        self.case.assert_as_before(before)


WINDOW_TEXTS = os.path.join(k2wine.FIXTURE_DIR, "window_texts.exe")
with open(os.path.join(SOURCE_DIR, "launcher", "GameDefinition.json"), encoding="utf-8") as f:
    CROWN = bytes(json.load(f)["thumbnail"]["crown"])
DESKTOP_SHORTCUT = "C:\\users\\Public\\Desktop\\Kelvarn 2.lnk"


class Pages(unittest.TestCase):
    """The setup as a player sees it: a real window on an X server of the test's own, driven
    with key presses. Each page's screenshot is kept in $K2_SCREENSHOTS."""
    maxDiff = None

    def setUp(self):
        self.prefix = Prefix(self)
        self.shots = os.environ.get("K2_SCREENSHOTS") or k2wine.temp_folder(self)
        os.makedirs(self.shots, exist_ok=True)
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                        "1024x768x24", "-nolisten", "tcp"], pass_fds=[write],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()
        self.addCleanup(self.server.wait, 30)
        self.addCleanup(self.server.terminate)

    def environment(self):
        return self.prefix.environment(DISPLAY=self.display)

    def controls(self, title="Kelvarn 2 Setup"):
        """The setup window's title and its visible controls as (class, check, text)."""
        done = k2wine.capture(["wine", WINDOW_TEXTS, title], env=self.environment(),
                              cwd=self.prefix.path)
        lines = [line.split("|", 2) for line in done.stdout.splitlines()]
        return [tuple(line) for line in lines if len(line) == 3 or line[0] == "title"]

    def page(self, text, name, title="Kelvarn 2 Setup"):
        """Waits until the window shows the text; screenshots it; returns the controls."""
        deadline = time.time() + 120
        while True:
            controls = self.controls(title)
            if any(text in c[-1] for c in controls):
                break
            self.assertLess(time.time(), deadline, "no page with %r: %r" % (text, controls))
            time.sleep(0.5)
        time.sleep(0.5)  # painted
        shot = os.path.join(self.shots, name + ".png")
        subprocess.run(["import", "-display", self.display, "-window", "root", shot], check=True,
                       timeout=60)
        return self.controls(title), shot

    def keys(self, *keys):
        window = subprocess.run(["xdotool", "search", "--name", "^Kelvarn 2 Setup"],
                                env=dict(os.environ, DISPLAY=self.display), capture_output=True,
                                text=True, timeout=60).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "--delay", "200"] +
                       list(keys), env=dict(os.environ, DISPLAY=self.display), check=True,
                       timeout=60)

    def crown_pixels(self, shot):
        """How many pixels of the screenshot have the colour of the game's crown."""
        ppm = subprocess.run(["convert", shot, "ppm:-"], capture_output=True, check=True,
                             timeout=60).stdout
        pixels = ppm.split(b"\n", 3)[3]
        return sum(1 for i in range(0, len(pixels), 3) if pixels[i:i + 3] == CROWN)

    def icons(self, exe):
        """The images of an executable's icons (read by icoutils' wrestool)."""
        folder = tempfile.mkdtemp(dir=k2wine.temp_folder(self))
        subprocess.run(["wrestool", "-x", "--type=3", "--raw", "-o", folder + "/", exe],
                       check=True, timeout=60)
        images = set()
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                images.add(f.read())
        return images

    def start(self):
        setup = subprocess.Popen(["wine", SETUP], env=self.environment(), cwd=self.prefix.path,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(setup.kill)
        return setup

    def texts(self, controls):
        return [c[-1] for c in controls]

    def test_a_player_installs_and_updates_the_game_through_its_pages(self):
        setup = self.start()
        controls, shot = self.page("Welcome to Kelvarn 2 1.0.0", "1-welcome")
        self.assertIn(("title", "Kelvarn 2 Setup"), [c[:2] for c in controls])
        self.assertGreater(self.crown_pixels(shot), 500, "the side picture is the game's")
        self.keys("Return")
        controls, shot = self.page("Choose Install Location", "2-folder")
        self.assertIn(INSTALL_DIR, self.texts(controls))
        self.assertGreater(self.crown_pixels(shot), 50, "the header picture is the game's")
        self.keys("Return")
        controls, _ = self.page("Play Kelvarn 2 now", "3-finish")
        checks = {c[2]: c[1] for c in controls if len(c) == 3 and c[1] != "-"}
        self.assertEqual(checks, {"Play Kelvarn 2 now": "1", "Create a desktop shortcut": "0"})
        self.assertIn("Kelvarn 2 1.0.0 was installed in %s." % INSTALL_DIR, self.texts(controls))
        # Not played now, but a desktop shortcut.
        self.keys("space", "Tab", "space")  # the focus starts on the first check box
        controls, _ = self.page("Play Kelvarn 2 now", "4-finish-chosen")
        checks = {c[2]: c[1] for c in controls if len(c) == 3 and c[1] != "-"}
        self.assertEqual(checks, {"Play Kelvarn 2 now": "0", "Create a desktop shortcut": "1"})
        self.keys("Return")
        self.assertEqual(setup.wait(timeout=120), 0)
        self.prefix.settle()
        self.assertEqual(read_link(self.prefix.unix(DESKTOP_SHORTCUT))["target"],
                         INSTALL_DIR + "\\Kelvarn2.exe")
        self.assertNotIn("events.log", os.listdir(self.prefix.unix(INSTALL_DIR)))
        game = self.icons(os.path.join(k2wine.BIN_DIR, "Kelvarn2.exe"))
        self.assertEqual(len(game), 6)
        self.assertEqual(self.icons(SETUP), game, "the setup shows the game's icon")
        self.assertEqual(self.icons(self.prefix.unix(INSTALL_DIR + "\\Uninstall.exe")), game,
                         "and so does the uninstaller")

        before = self.prefix.snapshot()
        setup = self.start()
        controls, _ = self.page("this will update it to", "5-upgrade")
        self.assertIn("Kelvarn 2 1.0.0 in %s; this will update it to 1.0.0." % INSTALL_DIR,
                      " ".join(self.texts(controls)))
        self.keys("Escape")
        self.page("Are you sure", "6-cancel")
        self.keys("Return")
        self.assertNotEqual(setup.wait(timeout=120), 0)
        assert_as_before(self, self.prefix, before)

        command = self.prefix.registry()[ENTRY]["QuietUninstallString"]
        self.assertEqual(self.prefix.exact(command), 0)
        self.assertFalse(os.path.exists(self.prefix.unix(DESKTOP_SHORTCUT)),
                         "the uninstaller takes the desktop shortcut too")

    def process_of(self, name):
        """Who started the running program of that name, and whether it runs elevated."""
        done = k2wine.capture(["wine", PROCESS_OF, name], env=self.environment(),
                              cwd=self.prefix.path)
        self.assertEqual(done.returncode, 0, done.stdout)
        lines = dict(line.split(" ", 1) for line in done.stdout.splitlines())
        return {"pid": int(lines["pid"]), "parent": int(lines["parent"].split(" ", 1)[0]),
                "elevated": lines["elevated"]}

    def test_the_game_the_finish_page_starts_runs_as_the_player(self):
        setup = self.start()
        self.page("Welcome to Kelvarn 2 1.0.0", "7-welcome")
        self.keys("Return")
        self.page("Choose Install Location", "8-folder")
        self.keys("Return")
        self.page("Play Kelvarn 2 now", "9-finish-play")
        ours = self.process_of(os.path.basename(SETUP))
        # The game stays with its box while another copy holds its mutex: it can be looked at.
        user = os.path.basename(os.path.dirname(self.prefix.temp()))
        release = hold(self, self.environment(), "mutex", GAME_MUTEX + user)
        self.keys("Return")
        self.assertEqual(setup.wait(timeout=120), 0)
        self.page("Another copy of this application is already running", "10-game-started",
                  "Kelvarn 2")
        game = self.process_of("Kelvarn2.exe")
        self.assertNotEqual(game["parent"], ours["pid"], "not the setup's child")
        # Windows' explorer.exe hands the path to the session's shell, which runs as the player;
        # Wine's starts it itself, with the setup's elevated token, so the token shows nothing.
        self.assertEqual(ours["elevated"], "1", "the setup runs elevated")
        release()
        subprocess.run(["wineserver", "-k"], env=self.environment())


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
