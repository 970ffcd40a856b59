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
import bisect
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

# Its modules lie beside it, in tools/ or beside the package's bin/kelvarn2-crash-report, where
# the reader run as a program leaves no compiled copies of them.
if __name__ == "__main__":
    sys.dont_write_bytecode = True
from binary_layout import Layout  # noqa: E402
from pe_file import PeFile  # noqa: E402

# The dump's structures, by the names of Breakpad's minidump_format.h (the MINIDUMP_ structures
# of the platform's minidumpapiset.h).
MD_LOCATION_DESCRIPTOR = Layout("MDLocationDescriptor", ("data_size", "I"), ("rva", "I"))
MD_MEMORY_DESCRIPTOR = Layout("MDMemoryDescriptor", ("start_of_memory_range", "Q"),
                              ("memory", MD_LOCATION_DESCRIPTOR))
MD_RAW_HEADER = Layout(
    "MDRawHeader", ("signature", "4s"), ("version", "I"), ("stream_count", "I"),
    ("stream_directory_rva", "I"), ("checksum", "I"), ("time_date_stamp", "I"), ("flags", "Q"))
MD_RAW_DIRECTORY = Layout("MDRawDirectory", ("stream_type", "I"),
                          ("location", MD_LOCATION_DESCRIPTOR))
MD_RAW_THREAD = Layout(
    "MDRawThread", ("thread_id", "I"), ("suspend_count", "I"), ("priority_class", "I"),
    ("priority", "I"), ("teb", "Q"), ("stack", MD_MEMORY_DESCRIPTOR),
    ("thread_context", MD_LOCATION_DESCRIPTOR))
MD_VS_FIXED_FILE_INFO = Layout(
    "MDVSFixedFileInfo", ("signature", "I"), ("struct_version", "I"), ("file_version_hi", "I"),
    ("file_version_lo", "I"), ("product_version_hi", "I"), ("product_version_lo", "I"),
    ("file_flags_mask", "I"), ("file_flags", "I"), ("file_os", "I"), ("file_type", "I"),
    ("file_subtype", "I"), ("file_date_hi", "I"), ("file_date_lo", "I"))
MD_RAW_MODULE = Layout(
    "MDRawModule", ("base_of_image", "Q"), ("size_of_image", "I"), ("checksum", "I"),
    ("time_date_stamp", "I"), ("module_name_rva", "I"), ("version_info", MD_VS_FIXED_FILE_INFO),
    ("cv_record", MD_LOCATION_DESCRIPTOR), ("misc_record", MD_LOCATION_DESCRIPTOR),
    ("reserved0", "Q"), ("reserved1", "Q"))
# The heads of the list streams, which their entries follow.
MD_RAW_THREAD_LIST = Layout("MDRawThreadList", ("number_of_threads", "I"))
MD_RAW_MODULE_LIST = Layout("MDRawModuleList", ("number_of_modules", "I"))
MD_STRING = Layout("MDString", ("length", "I"))  # in bytes, before its UTF-16 text
MD_EXCEPTION = Layout(
    "MDException", ("exception_code", "I"), ("exception_flags", "I"), ("exception_record", "Q"),
    ("exception_address", "Q"), ("number_parameters", "I"), ("__align", "I"),
    ("exception_information", "15Q"))
MD_RAW_EXCEPTION_STREAM = Layout(
    "MDRawExceptionStream", ("thread_id", "I"), ("__align", "I"),
    ("exception_record", MD_EXCEPTION), ("thread_context", MD_LOCATION_DESCRIPTOR))
MD_RAW_SYSTEM_INFO = Layout(
    "MDRawSystemInfo", ("processor_architecture", "H"), ("processor_level", "H"),
    ("processor_revision", "H"), ("number_of_processors", "B"), ("product_type", "B"),
    ("major_version", "I"), ("minor_version", "I"), ("build_number", "I"), ("platform_id", "I"),
    ("csd_version_rva", "I"), ("suite_mask", "H"), ("reserved2", "H"), ("cpu", "24s"))
# The streams' types (MDRawDirectory's stream_type).
THREAD_LIST, MODULE_LIST, EXCEPTION, SYSTEM_INFO = 3, 4, 6, 7
ARCHES = {0: "x86", 9: "x64"}  # MDRawSystemInfo's processor_architecture
TOOLCHAIN = {"x86": "i686-w64-mingw32-", "x64": "x86_64-w64-mingw32-"}
# The lines of winedbg's backtrace: "=>0 0x67d414bf in game (+0x14bf) (0x0071da28)".
FRAME = re.compile(r"^(?:=>| +)\s*\d+ (?:0x)?([0-9a-fA-F]+)\b")
# Its register dump names the architecture it read the context as; Wine 8's winedbg reads a dump
# once for each, and only the one of the dump's own architecture is the stack.
REGISTERS = {"x86": "EIP:", "x64": "rip:"}
# A context's pointer size and where it keeps the instruction and stack pointers (the platform's
# CONTEXT of each architecture).
POINTER = {"x86": "<I", "x64": "<Q"}
CONTEXT_IP_SP = {"x86": (0xB8, 0xC4), "x64": (0xF8, 0x98)}
# The stack probe that a function with a frame of a page or more calls before it makes the frame:
# it pushes two registers and touches each page below, so a stack overflow in such a function
# faults inside it. It has no frame or unwind data of its own: its caller's return address lies
# above the two registers it saved (mingw-w64's, and on x64 the one of Microsoft's compiler).
STACK_PROBES = {"x86": {"___chkstk_ms"}, "x64": {"___chkstk_ms", "__chkstk"}}
STACK_PROBE_SAVED = 2


class Minidump:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = bytearray(f.read())
        if self.data[:4] != b"MDMP":
            raise ValueError("%s is not a minidump" % path)
        header = MD_RAW_HEADER.read(self.data)
        self.streams = {}
        for entry in MD_RAW_DIRECTORY.read_array(self.data, header.stream_directory_rva,
                                                 header.stream_count):
            self.streams.setdefault(entry.stream_type,
                                    (entry.location.rva, entry.location.data_size))
        info = MD_RAW_SYSTEM_INFO.read(self.data, self.stream(SYSTEM_INFO))
        self.arch = ARCHES.get(info.processor_architecture)

    def stream(self, kind):
        if kind not in self.streams:
            raise ValueError("the dump has no stream %d" % kind)
        return self.streams[kind][0]

    def entries(self, kind, head, count, layout):
        """[(offset, entry)] of a list stream: its head, whose field `count` counts the entries
        that follow it."""
        rva = self.stream(kind)
        first = rva + head.size
        number = getattr(head.read(self.data, rva), count)
        return [(first + layout.size * i, entry)
                for i, entry in enumerate(layout.read_array(self.data, first, number))]

    def threads(self):
        """[(thread id, offset of its context's location)]"""
        return [(thread.thread_id, at + MD_RAW_THREAD.offset("thread_context"))
                for at, thread in self.entries(THREAD_LIST, MD_RAW_THREAD_LIST,
                                               "number_of_threads", MD_RAW_THREAD)]

    def exception(self):
        """(thread id, exception code), or None for a dump without one"""
        if EXCEPTION not in self.streams:
            return None
        crash = MD_RAW_EXCEPTION_STREAM.read(self.data, self.stream(EXCEPTION))
        return crash.thread_id, crash.exception_record.exception_code

    def modules(self):
        """[(load address, image size, time stamp, path, offset of its entry)]"""
        modules = []
        for at, module in self.entries(MODULE_LIST, MD_RAW_MODULE_LIST, "number_of_modules",
                                       MD_RAW_MODULE):
            name = module.module_name_rva
            text = name + MD_STRING.size
            length = MD_STRING.read(self.data, name).length
            if text + length > len(self.data):
                raise ValueError("a module's name at 0x%x lies past the end of the file" % name)
            modules.append((module.base_of_image, module.size_of_image, module.time_date_stamp,
                            bytes(self.data[text:text + length]).decode("utf-16-le", "replace"),
                            at))
        return modules

    def renamed(self, names):
        """A copy whose modules, by their entries' offsets, carry the new paths."""
        copy = Minidump.__new__(Minidump)
        copy.__dict__ = dict(self.__dict__, data=bytearray(self.data))
        for entry, path in names.items():
            text = path.encode("utf-16-le")
            copy.data += b"\0" * (-len(copy.data) % 4)
            MD_RAW_MODULE.write(copy.data, entry, "module_name_rva", len(copy.data))
            string = bytearray(MD_STRING.size)
            MD_STRING.write(string, 0, "length", len(text))
            copy.data += string + text + b"\0\0"
        return copy

    def read_pointer(self, address):
        """The pointer at an address of a thread's stack in the dump, or None"""
        size = struct.calcsize(POINTER[self.arch])
        for _, stack in self.stacks():
            if stack.start_of_memory_range <= address and \
                    address + size <= stack.start_of_memory_range + stack.memory.data_size:
                at = stack.memory.rva + address - stack.start_of_memory_range
                if at + size <= len(self.data):
                    return struct.unpack_from(POINTER[self.arch], self.data, at)[0]
        return None

    def stacks(self):
        """[(thread id, its stack's memory descriptor)]"""
        return [(thread.thread_id, thread.stack)
                for _, thread in self.entries(THREAD_LIST, MD_RAW_THREAD_LIST,
                                              "number_of_threads", MD_RAW_THREAD)]

    def slots(self, thread, sp):
        """[(address, pointer)] of the thread's stack from the stack pointer up, aligned"""
        size = struct.calcsize(POINTER[self.arch])
        for thread_id, stack in self.stacks():
            if thread_id != thread:
                continue
            start = stack.start_of_memory_range
            end = min(stack.memory.data_size, len(self.data) - stack.memory.rva)
            first = max(0, sp - start)
            first += -first % size
            data = self.data[stack.memory.rva + first:stack.memory.rva + end]
            data = data[:len(data) - len(data) % size]
            return [(start + first + i * size, value)
                    for i, (value,) in enumerate(struct.iter_unpack(POINTER[self.arch], data))]
        return []

    def context_of(self, data):
        """The instruction and stack pointers of the crash's context in a copy of the dump."""
        where = MD_LOCATION_DESCRIPTOR.read(
            data, self.stream(EXCEPTION) + MD_RAW_EXCEPTION_STREAM.offset("thread_context"))
        return [struct.unpack_from(POINTER[self.arch], data, where.rva + offset)[0]
                for offset in CONTEXT_IP_SP[self.arch]]

    def with_context(self, data, ip, sp):
        """A copy of a copy of the dump whose crash context has other instruction and stack
        pointers, the rest of the registers as they were."""
        at = self.stream(EXCEPTION) + MD_RAW_EXCEPTION_STREAM.offset("thread_context")
        where = MD_LOCATION_DESCRIPTOR.read(data, at)
        context = bytearray(data[where.rva:where.rva + where.data_size])
        for offset, value in zip(CONTEXT_IP_SP[self.arch], (ip, sp)):
            struct.pack_into(POINTER[self.arch], context, offset, value)
        copy = bytearray(data) + b"\0" * (-len(data) % 16)
        MD_LOCATION_DESCRIPTOR.write(copy, at, "rva", len(copy))
        return copy + context

    def with_crash_in(self, context_location, thread):
        """A copy whose exception stream names the thread and its context."""
        copy = bytearray(self.data)
        rva = self.stream(EXCEPTION)
        MD_RAW_EXCEPTION_STREAM.write(copy, rva, "thread_id", thread)
        at = rva + MD_RAW_EXCEPTION_STREAM.offset("thread_context")
        copy[at:at + MD_LOCATION_DESCRIPTOR.size] = \
            self.data[context_location:context_location + MD_LOCATION_DESCRIPTOR.size]
        return copy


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
                header = PeFile(image)
                if (header.file_header.TimeDateStamp,
                        header.optional_header.SizeOfImage) == (stamp, size):
                    self.image = self.symbols = image
                    break
                self.mismatch = self.mismatch or image
            elif debug:
                if PeFile(debug).file_header.TimeDateStamp == stamp:
                    self.symbols = debug
                    break
                self.mismatch = self.mismatch or debug
        self.image_base = PeFile(self.symbols).optional_header.ImageBase if self.symbols else None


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


def fold(frames, longest=8):
    """The lines of a stack: each frame's index, or (first, last, period) for frames first..last
    that repeat the period frames before them, as a recursion leaves them (a stack overflow's
    hundreds of identical frames). The shortest repeating period is taken; a frame repeated once
    is shown as it is."""
    lines, i = [], 0
    while i < len(frames):
        for period in range(1, longest + 1):
            run = 0
            while i + period + run < len(frames) and \
                    frames[i + period + run] == frames[i + run]:
                run += 1
            repeats = run // period
            if repeats >= 2:
                lines += range(i, i + period)
                first = i + period
                lines.append((first, first + repeats * period - 1, period))
                i = first + repeats * period
                break
        else:
            lines.append(i)
            i += 1
    return lines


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
    # Code without debug information (the runtime's assembly, such as the stack probe) is named
    # by the module's symbol table, without a line.
    for module, addresses in wanted.items():
        unnamed = [a for a in addresses if all(f == "??" for f, _ in found.get((module, a), []))]
        if unnamed:
            table = symbol_table(arch, module)
            for address in unnamed:
                before = bisect.bisect_right(table, (address, chr(0x10FFFF))) - 1
                if before >= 0:
                    found[(module, address)] = [(table[before][1], None)]
    # addr2line's own demangling drops the underscore that the 32-bit names begin with.
    names = sorted({function for places in found.values() for function, _ in places})
    plain = subprocess.run([TOOLCHAIN[arch] + "c++filt", "--no-strip-underscore"],
                           input="\n".join(names), capture_output=True, text=True,
                           check=True).stdout.splitlines()
    demangled = dict(zip(names, plain))
    return {key: [(demangled.get(f, f), line) for f, line in places if f != "??"]
            for key, places in found.items()}


def symbol_table(arch, module):
    """[(address in the file, name)] of the module's code symbols, in order"""
    done = subprocess.run([TOOLCHAIN[arch] + "nm", "--defined-only", module.symbols],
                          capture_output=True, text=True, check=False)
    table = []
    for line in done.stdout.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "Tt":
            table.append((int(fields[0], 16), fields[2]))
    return sorted(table)


def walk(wine, dump, data, thread, work, name, modules):
    """The frame addresses of a thread, the crashed one of a copy of the dump, innermost first.

    winedbg walks from the crash's context; two stacks that it cannot walk whole are walked on
    from a context made for the place it stops at:
    - a fault inside the stack probe: from the probe's caller, whose return address the probe's
      two pushed registers lie below;
    - a recursion, whose walk winedbg ends after 200 frames: from the outermost call of the
      repeated frame, the highest slot of the thread's stack that holds its return address. The
      frames between are the repeated ones, counted by the slots that hold it."""
    frames = stack(wine, data, dump.arch, work, name)
    size = struct.calcsize(POINTER[dump.arch])
    ip, sp = dump.context_of(data)
    if frames and frame_name(dump.arch, modules, frames[0]) in STACK_PROBES[dump.arch]:
        caller = dump.read_pointer(sp + STACK_PROBE_SAVED * size)
        if caller is not None:
            data = dump.with_context(data, caller, sp + (STACK_PROBE_SAVED + 1) * size)
            frames = frames[:1] + stack(wine, data, dump.arch, work, name)
    lines = fold(frames)
    if not lines or not isinstance(lines[-1], tuple):
        return frames
    repeated = frames[-1]
    period = lines[-1][2]
    slots = [at for at in dump.slots(thread, sp) if at[1] == repeated]
    if not slots:
        return frames
    outermost = slots[-1][0]
    # Each call of the repeated frames holds one slot with its return address.
    while frames.count(repeated) < len(slots) and len(frames) < len(slots) * period + 1000:
        frames += frames[-period:]
    try:
        outer = stack(wine, dump.with_context(data, repeated, outermost + size), dump.arch,
                      work, name)
    except RuntimeError:  # a slot that only looked like the outermost call: the walk as it was
        return frames
    return frames + outer[1:]


def frame_name(arch, modules, address):
    module = next((m for m in modules if m.base <= address < m.base + m.size), None)
    if not module or not module.symbols:
        return None
    lookup = module.image_base + address - module.base
    places = symbolize(arch, modules, [(module, lookup)]).get((module, lookup))
    return places[0][0] if places else None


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
    renamed = dump.renamed({entry: windows_path(module.image)
                            for module, (*_, entry) in zip(modules, dump.modules())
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
            frames = walk(wine, dump, data, thread, work, "thread-%d.dmp" % thread, modules)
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
            for depth in fold(frames):
                if isinstance(depth, tuple):
                    first, last, period = depth
                    above = "" if period == 1 else " the %d frames above" % period
                    print("  #%d\u2013#%d \u2026%s repeated %d times"
                          % (first, last, above, (last - first + 1) // period))
                    continue
                address, (module, lookup) = frames[depth], placed[depth]
                where = "%s+0x%x" % (module.name, address - module.base) if module else \
                    "0x%x" % address
                places = names.get((module, lookup), [])
                if not places:
                    print("  #%-2d %s" % (depth, where))
                    continue
                function, line = places[0]
                if line is None:
                    print("  #%-2d %s  %s" % (depth, where, function))
                    continue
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
