"""Runs the built Windows programs under the build's Wine prefix and reads what they did.

Shared by the black-box tests: temporary folders that Wine sees, runs with a relay trace of the
calls the launcher makes, and swapping a platform COM server for a fixture.
"""
import contextlib
import os
import re
import shutil
import subprocess
import tempfile

BIN_DIR = os.environ["K2_BIN_DIR"]
FIXTURE_DIR = os.environ["K2_FIXTURE_DIR"]
TMP_DIR = os.environ["K2_TMP"]
WINERUN = os.environ["K2_WINERUN"]
ARCH = os.environ["K2_ARCH"]
# The registry view that this build's programs see, as `reg` names it.
VIEW = "/reg:64" if ARCH == "x64" else "/reg:32"

GAME_EXPLORER_CLSID = "{9A5EA990-3034-4D6F-9128-01F3C61022BC}"


def windows_path(path):
    """Wine shows the Unix root as drive Z."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def environment(**extra):
    env = dict(os.environ, WINEDEBUG="-all")
    env.pop("DISPLAY", None)  # no box may wait for a person
    env.update(extra)
    return env


def temp_folder(test):
    folder = tempfile.mkdtemp(prefix=test.id().split(".")[-1] + "-", dir=TMP_DIR)
    test.addCleanup(shutil.rmtree, folder, True)
    return folder


def capture(args, timeout=120, **kwargs):
    """subprocess.run with the output in files, not pipes: a wineserver that the program starts
    inherits them and lingers after it, and reading pipes to their end would wait for it too."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(args, stdout=out, stderr=err, timeout=timeout, **kwargs).returncode
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(args, code, out.read().decode("utf-8", "replace"),
                                           err.read().decode("utf-8", "replace"))


def run(args, cwd=None, trace=False, timeout=120, **env):
    """Runs a Windows program; returns (exit code as the shell sees it, calls, stdout)."""
    extra = {"WINEDEBUG": "+relay"} if trace else {}
    extra.update(env)
    done = capture([WINERUN] + list(args), timeout, cwd=cwd or TMP_DIR, env=environment(**extra))
    return done.returncode, parse_calls(done.stderr) if trace else [], done.stdout


CALL = re.compile(r"^[0-9a-f]{4}:Call (\w+)\.(\w+)\((.*)\) ret=[0-9a-f]+$")
TEXT = re.compile(r'L?"((?:[^"\\]|\\.)*)"')


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "r": "\r", "t": "\t"}.get(m.group(1), m.group(1)),
                  text)


def parse_calls(stderr):
    """The relay trace's calls as (function, [arguments]); texts arrive unquoted and unescaped."""
    calls = []
    for line in stderr.splitlines():
        m = CALL.match(line)
        if not m:
            continue
        args = []
        for raw in split_arguments(m.group(3)):
            text = TEXT.search(raw)
            args.append(unescape(text.group(1)) if text else raw)
        calls.append((m.group(2), args))
    return calls


def split_arguments(text):
    args, current, quoted, escaped = [], "", False, False
    for ch in text:
        if escaped:
            current, escaped = current + ch, False
        elif ch == "\\" and quoted:
            current, escaped = current + ch, True
        elif ch == '"':
            current, quoted = current + ch, not quoted
        elif ch == "," and not quoted:
            args.append(current)
            current = ""
        else:
            current += ch
    if current:
        args.append(current)
    return args


def reg(*args):
    return capture([WINERUN, "reg"] + list(args), env=environment())


@contextlib.contextmanager
def com_server(clsid, dll_path):
    """Points the class's in-process server of this build's view at a fixture DLL, and back."""
    key = "HKLM\\Software\\Classes\\CLSID\\%s\\InprocServer32" % clsid
    query = reg("query", key, "/ve", VIEW)
    original = None
    for line in query.stdout.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) == 3 and parts[1] == "REG_SZ":
            original = parts[2]
    if original is None:
        raise RuntimeError("no in-process server registered for %s: %s" % (clsid, query.stdout))
    reg("add", key, "/ve", "/d", windows_path(dll_path), "/f", VIEW)
    try:
        yield
    finally:
        reg("add", key, "/ve", "/d", original, "/f", VIEW)
