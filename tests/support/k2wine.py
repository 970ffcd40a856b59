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

import pe_file

BIN_DIR = os.environ["K2_BIN_DIR"]
FIXTURE_DIR = os.environ["K2_FIXTURE_DIR"]
TMP_DIR = os.environ["K2_TMP"]
WINERUN = os.environ["K2_WINERUN"]
ARCH = os.environ["K2_ARCH"]
# What ships, as the build lists it (cmake/Shipped.cmake), and the game's modules among it.
SHIPPED = os.environ["K2_SHIPPED_FILES"].split()
GAME_MODULES = [name for name in SHIPPED if name.endswith(".dll")]
# The registry view that this build's programs see, as `reg` names it.
VIEW = "/reg:64" if ARCH == "x64" else "/reg:32"

CAPSH = "/usr/sbin/capsh"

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


def run_tool(args, cwd=None, timeout=120, **env):
    """Runs a Windows console program; returns (exit code as the shell sees it, stdout, stderr)."""
    done = capture([WINERUN] + list(args), timeout, cwd=cwd or TMP_DIR, env=environment(**env))
    return done.returncode, done.stdout, done.stderr


def windows_exit_code(args, **env):
    """The exit code a Windows parent sees (CreateProcessW and GetExitCodeProcess), in hex. Under
    load Wine now and then fails to create a 64-bit process from a 32-bit one (ERROR_INTERNAL_ERROR)
    before any of it ran: such a start is made again, a few times."""
    for _ in range(3):
        code, printed, _ = run_tool([os.path.join(FIXTURE_DIR, "exitcode.exe")] + list(args),
                                    **env)
        if code == 0:
            return printed.strip()
        if "CreateProcess failed 1359" not in printed:
            break
    raise RuntimeError("exitcode.exe failed: " + printed)


CALL = re.compile(r"^[0-9a-f]{4}:Call (\w+)\.(\w+)\((.*)\) ret=([0-9a-f]+)$")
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


def image_range(exe):
    """Where an executable's image lies when loaded at its preferred base: [start, end)."""
    header = pe_file.PeFile(exe).optional_header
    return header.ImageBase, header.ImageBase + header.SizeOfImage


def own_calls(args, **env):
    """The names of the traced functions that the program itself called, in order: the calls
    whose return address lies in its own image, not in a DLL that called on its behalf."""
    start, end = image_range(args[0])
    done = capture([WINERUN] + list(args), cwd=TMP_DIR, env=environment(WINEDEBUG="+relay", **env))
    names = []
    for line in done.stderr.splitlines():
        m = CALL.match(line)
        if m and start <= int(m.group(4), 16) < end:
            names.append(m.group(2))
    return done.returncode, names


def outside_com(names):
    """The BSTR calls among own_calls' names that came while COM was not initialised."""
    depth, stray = 0, []
    for name in names:
        if name == "CoInitialize":
            depth += 1
        elif name == "CoUninitialize":
            depth -= 1
        elif name.startswith("Sys") and depth <= 0:
            stray.append(name)
    return stray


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


def without_file_override(args):
    """The command that runs args without root's override of file permissions, with which Wine
    would search even a folder of mode 000; unchanged for any other user."""
    if os.geteuid() != 0:
        return [WINERUN] + list(args)
    return [CAPSH, "--drop=cap_dac_override,cap_dac_read_search", "--", "-c", 'exec "$0" "$@"',
            WINERUN] + list(args)


@contextlib.contextmanager
def server_with_full_rights():
    """Keeps the prefix's wineserver running with this process's rights while it lives, so that a
    child started without them never starts the server that other tests share."""
    holder = subprocess.Popen([WINERUN, "cmd"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, env=environment(), cwd=TMP_DIR)
    try:
        holder.stdin.write(b"echo k2-server-held\r\n")
        holder.stdin.flush()
        seen = b""
        while b"k2-server-held" not in seen:
            chunk = holder.stdout.read1(4096)
            if not chunk:
                raise RuntimeError("cmd ended before it answered: %r" % seen)
            seen += chunk
        yield
    finally:
        holder.communicate(b"exit\r\n", timeout=60)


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
        # The fixture left in place would answer every later test of the prefix: a restore
        # that did not run (a start of reg that failed) is tried again.
        for _ in range(3):
            if reg("add", key, "/ve", "/d", original, "/f", VIEW).returncode == 0:
                break
        else:
            raise RuntimeError("could not put back the in-process server of " + clsid)
