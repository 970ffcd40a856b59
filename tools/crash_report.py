#!/usr/bin/env python3
"""Prints a minidump's crashed stack, or every thread's, with function and source line for the
modules whose symbols a folder holds (`make crash-report DUMP=... [SYMBOLS=...] [ALL=1]`).

Wine's debugger walks the stack; the toolchain's addr2line names the frames from the debug files
the build keeps (cmake/DebugFiles.cmake). This script only prepares their input and joins their
output:
- winedbg opens a module where the dump says it was loaded, which on another machine is not
  there: a copy of the dump names the symbols folder's copy of each module instead, so that its
  unwind tables are read;
- winedbg prints the stack of the crashed thread only: for each other thread a copy of the dump
  points the exception stream at that thread's context;
- addr2line reads addresses as the file places them: a frame's address in the process, less the
  module's load address from the dump's module list (modules are relocated when their preferred
  place is taken), plus the file's image base.
  tools/crash_report.py [--all] [--symbols FOLDER]... --tree x86=TREE [--tree x64=TREE] DUMP

The package installs this reader as bin/kelvarn2-crash-report, beside the launcher's programs
and their debug files (bin/ for x86, bin/x64/ for x64). Given no build tree, it reads the
launcher's frames from those, after the --symbols folders, and runs Wine in WINEPREFIX, or else
in a prefix of its own (~/.cache/kelvarn2-crash-report/wineprefix). It needs Python 3, Wine and
the mingw-w64 binutils of the dump's architecture.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

THREAD_LIST, MODULE_LIST, EXCEPTION, SYSTEM_INFO = 3, 4, 6, 7
ARCHES = {0: "x86", 9: "x64"}  # the system information's processor architecture
TOOLCHAIN = {"x86": "i686-w64-mingw32-", "x64": "x86_64-w64-mingw32-"}
# The lines of winedbg's backtrace: "=>0 0x67d414bf in game (+0x14bf) (0x0071da28)".
FRAME = re.compile(r"^(?:=>| +)\s*\d+ (?:0x)?([0-9a-fA-F]+)\b")
# Its register dump names the architecture it read the context as; Wine 8's winedbg reads a dump
# once for each, and only the one of the dump's own architecture is the stack.
REGISTERS = {"x86": "EIP:", "x64": "rip:"}


class Minidump:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = bytearray(f.read())
        signature, _, count, directory = struct.unpack_from("<4sIII", self.data, 0)
        if signature != b"MDMP":
            raise ValueError("%s is not a minidump" % path)
        self.streams = {}
        for i in range(count):
            kind, size, rva = struct.unpack_from("<III", self.data, directory + 12 * i)
            self.streams.setdefault(kind, (rva, size))
        rva = self.stream(SYSTEM_INFO)
        self.arch = ARCHES.get(struct.unpack_from("<H", self.data, rva)[0])

    def stream(self, kind):
        if kind not in self.streams:
            raise ValueError("the dump has no stream %d" % kind)
        return self.streams[kind][0]

    def threads(self):
        """[(thread id, offset of its context's location)]"""
        rva = self.stream(THREAD_LIST)
        count, = struct.unpack_from("<I", self.data, rva)
        return [(struct.unpack_from("<I", self.data, rva + 4 + 48 * i)[0], rva + 4 + 48 * i + 40)
                for i in range(count)]

    def exception(self):
        """(thread id, exception code), or None for a dump without one"""
        if EXCEPTION not in self.streams:
            return None
        thread, _, code = struct.unpack_from("<III", self.data, self.stream(EXCEPTION))
        return thread, code

    def modules(self):
        """[(load address, image size, time stamp, path, offset of the name's address)]"""
        rva = self.stream(MODULE_LIST)
        count, = struct.unpack_from("<I", self.data, rva)
        modules = []
        for i in range(count):
            entry = rva + 4 + 108 * i
            base, size, _, stamp, name = struct.unpack_from("<QIIII", self.data, entry)
            length, = struct.unpack_from("<I", self.data, name)
            path = bytes(self.data[name + 4:name + 4 + length]).decode("utf-16-le")
            modules.append((base, size, stamp, path, entry + 20))
        return modules

    def renamed(self, names):
        """A copy whose modules at the given name offsets carry the new paths."""
        copy = Minidump.__new__(Minidump)
        copy.__dict__ = dict(self.__dict__, data=bytearray(self.data))
        for offset, path in names.items():
            text = path.encode("utf-16-le")
            copy.data += b"\0" * (-len(copy.data) % 4)
            struct.pack_into("<I", copy.data, offset, len(copy.data))
            copy.data += struct.pack("<I", len(text)) + text + b"\0\0"
        return copy

    def with_crash_in(self, context_location, thread):
        """A copy whose exception stream names the thread and its context."""
        copy = bytearray(self.data)
        rva = self.stream(EXCEPTION)
        struct.pack_into("<I", copy, rva, thread)
        copy[rva + 160:rva + 168] = self.data[context_location:context_location + 8]
        return copy


def pe_header(path):
    """(time stamp, image size, image base) of a PE file"""
    with open(path, "rb") as f:
        data = f.read(4096)
    pe, = struct.unpack_from("<I", data, 0x3C)
    stamp, = struct.unpack_from("<I", data, pe + 8)
    optional = pe + 24
    magic, = struct.unpack_from("<H", data, optional)
    # PE32+ (0x20B, 64-bit) keeps an 8-byte base where PE32 keeps a 4-byte one after BaseOfData.
    base, = struct.unpack_from("<Q", data, optional + 24) if magic == 0x20B else \
        struct.unpack_from("<I", data, optional + 28)
    size, = struct.unpack_from("<I", data, optional + 56)
    return stamp, size, base


def windows_path(path):
    """Wine shows the Unix root as drive Z."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def in_folder(folder, name):
    """The file of that name in the folder, in any case, as Windows would find it."""
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return None


class Module:
    """A module of the dump and what the first symbols folder of its build holds for it."""

    def __init__(self, base, size, stamp, path, folders):
        self.base, self.size, self.name = base, size, re.split(r"[\\/]", path)[-1]
        self.image = self.symbols = self.mismatch = None
        for folder in folders:
            image = in_folder(folder, self.name)
            debug = in_folder(folder, self.name + ".debug")
            # The module that ran has the dump's time stamp and image size. addr2line follows the
            # module to the debug file it names beside it, which must have the checksum it
            # recorded; a debug file alone, which also spans the debug sections, has only the time
            # stamp to tell its build.
            if image:
                if pe_header(image)[:2] == (stamp, size):
                    self.image = self.symbols = image
                    break
                self.mismatch = self.mismatch or image
            elif debug:
                if pe_header(debug)[0] == stamp:
                    self.symbols = debug
                    break
                self.mismatch = self.mismatch or debug
        self.image_base = pe_header(self.symbols)[2] if self.symbols else None


def stack(wine, dump, arch, folder, name):
    """The frame addresses winedbg walks for the dump's crashed thread."""
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(dump)
    with tempfile.TemporaryFile() as out:
        # Output into a file: the wineserver that winedbg may start would hold a pipe open.
        subprocess.run(wine + ["winedbg", windows_path(path)], stdin=subprocess.DEVNULL,
                       stdout=out, stderr=subprocess.STDOUT, timeout=300, check=False)
        out.seek(0)
        text = out.read().decode("utf-8", "replace")
    blocks = text.split("WineDbg starting on minidump")
    for block in blocks:
        if REGISTERS[arch] in block and "Backtrace:" in block:
            lines = block.split("Backtrace:", 1)[1].splitlines()[1:]
            frames = []
            for line in lines:
                m = FRAME.match(line)
                if not m:
                    break
                frames.append(int(m.group(1), 16))
            return frames
    raise RuntimeError("winedbg printed no stack for %s:\n%s" % (name, text))


def symbolize(arch, modules, frames):
    """{(module, address in the file): [(function, file:line)...], innermost first}"""
    wanted = {}
    for module, address in frames:
        if module and module.symbols:
            wanted.setdefault(module, set()).add(address)
    found = {}
    for module, addresses in wanted.items():
        addresses = sorted(addresses)
        done = subprocess.run([TOOLCHAIN[arch] + "addr2line", "-a", "-f", "-i", "-e",
                               module.symbols] + ["0x%x" % a for a in addresses],
                              capture_output=True, text=True, check=True)
        current = None
        lines = done.stdout.splitlines()
        i = 0
        while i < len(lines):
            if re.match(r"^0x[0-9a-f]+$", lines[i]):
                current = (module, int(lines[i], 16))
                found[current] = []
                i += 1
            elif current and i + 1 < len(lines):
                found[current].append((lines[i], lines[i + 1]))
                i += 2
            else:
                break
    # addr2line's own demangling drops the underscore that the 32-bit names begin with.
    names = sorted({function for places in found.values() for function, _ in places})
    plain = subprocess.run([TOOLCHAIN[arch] + "c++filt", "--no-strip-underscore"],
                           input="\n".join(names), capture_output=True, text=True,
                           check=True).stdout.splitlines()
    demangled = dict(zip(names, plain))
    return {key: [(demangled.get(f, f), line) for f, line in places if f != "??"]
            for key, places in found.items()}


def report(args):
    dump = Minidump(args.dump)
    if dump.arch is None:
        raise ValueError("the dump is of a processor this reader does not know")
    tree = dict(t.split("=", 1) for t in args.tree).get(dump.arch)
    if tree:
        folders = args.symbols or [os.path.join(tree, "symbols")]
        wine = [os.path.join(tree, "winerun")]
    else:
        own = os.path.dirname(os.path.realpath(__file__))
        if dump.arch != "x86":
            own = os.path.join(own, dump.arch)
        if not os.path.isfile(os.path.join(own, "Kelvarn2.exe")):
            raise ValueError("no %s build tree to read the dump with, and no %s package beside "
                             "this reader" % (dump.arch, dump.arch))
        wine = ["env", "WINEPREFIX=" + os.environ.get("WINEPREFIX", os.path.join(
            os.path.expanduser("~"), ".cache", "kelvarn2-crash-report", "wineprefix")),
                "WINEDEBUG=-all", "wine"]
        # The studio's folders first: a release's launcher that it keeps there is the one to read.
        folders = (args.symbols or []) + [own]
    for folder in folders:
        if not os.path.isdir(folder):
            raise ValueError("no symbols folder %s (`make` writes the build's)" % folder)
    modules = [Module(base, size, stamp, path, folders)
               for base, size, stamp, path, _ in dump.modules()]
    renamed = dump.renamed({offset: windows_path(module.image)
                            for module, (*_, offset) in zip(modules, dump.modules())
                            if module.image})

    crash = dump.exception()
    if crash is None:
        raise ValueError("the dump names no crashed thread")
    threads = dump.threads()
    chosen = [t for t in threads if t[0] == crash[0]]
    if args.all:
        chosen += [t for t in threads if t[0] != crash[0]]

    print("%s, %s: exception 0x%08X in thread %d" % (modules[0].name if modules else "?",
                                                     dump.arch, crash[1], crash[0]))
    shown = set()
    work = tempfile.mkdtemp(prefix="crash-report-")
    try:
        for thread, context in chosen:
            # The crashed thread's stack starts where it crashed (the exception's context), not
            # where its entry in the thread list shows it, inside the handler.
            data = renamed.data if thread == crash[0] else renamed.with_crash_in(context, thread)
            frames = stack(wine, data, dump.arch, work, "thread-%d.dmp" % thread)
            placed = []
            for depth, address in enumerate(frames):
                module = next((m for m in modules if m.base <= address < m.base + m.size), None)
                # A caller's frame holds the return address, which may begin the next line.
                lookup = address - (1 if depth else 0)
                placed.append((module, module.image_base + lookup - module.base
                               if module and module.symbols else None))
            shown.update(module for module, _ in placed)
            names = symbolize(dump.arch, modules, placed)
            print()
            print("Thread %d%s:" % (thread, " (crashed)" if thread == crash[0] else ""))
            for depth, (address, (module, lookup)) in enumerate(zip(frames, placed)):
                where = "%s+0x%x" % (module.name, address - module.base) if module else \
                    "0x%x" % address
                places = names.get((module, lookup), [])
                if not places:
                    print("  #%-2d %s" % (depth, where))
                    continue
                function, line = places[0]
                print("  #%-2d %s  %s  %s" % (depth, where, function, line))
                for function, line in places[1:]:
                    print("        inlined in %s  %s" % (function, line))
    finally:
        shutil.rmtree(work, True)
    for module in modules:
        if module in shown and module.mismatch and not module.symbols:
            print("\n%s: %s is of another build than the dump's; its frames have no names"
                  % (module.name, module.mismatch))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dump")
    parser.add_argument("--symbols", action="append", metavar="FOLDER",
                        help="a folder of the release's modules and their debug files; several "
                        "are searched in order (default: the build tree's symbols folder of the "
                        "dump's architecture; beside a package, the package's is searched last)")
    parser.add_argument("--tree", action="append", default=[], metavar="ARCH=TREE",
                        help="the build tree of an architecture (x86, x64), whose Wine prefix "
                        "runs the debugger")
    parser.add_argument("--all", action="store_true", help="every thread, not only the crashed")
    args = parser.parse_args()
    try:
        report(args)
    except (OSError, ValueError, RuntimeError, subprocess.SubprocessError) as e:
        print("crash-report: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
