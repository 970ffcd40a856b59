"""Every program the setup ships loads on the oldest Windows of its architecture: 32-bit Windows
XP SP3 for x86, Windows XP x64 / Server 2003 (NT 5.2) for x64. The loader refuses a program that
imports a function its system DLL does not export, before the program's own code can run, so each
imported function must be in the exports of that system (tests/data/oldwindows), and a newer one
is looked up at run time instead."""
import os
import struct
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
LISTS = os.path.join(HERE, '..', 'data', 'oldwindows')
BIN_DIR = os.environ.get('K2_BIN_DIR', '')
ARCH = os.environ.get('K2_ARCH', 'x86')

MACHINES = {0x14C: 'i386', 0x8664: 'x86_64'}
# The architecture groups the lists' arch= marks use.
GROUPS = {'win32': {'i386'}, 'win64': {'x86_64'}}


def shipped_files():
    """The files the setup copies, from the build's one list of them."""
    return os.environ['K2_SHIPPED_FILES'].split()


class Image:
    """The import and delay-load tables of a PE file."""

    def __init__(self, path):
        with open(path, 'rb') as f:
            self.data = f.read()
        header = struct.unpack_from('<I', self.data, 0x3C)[0]
        if self.data[:2] != b'MZ' or self.data[header:header + 4] != b'PE\0\0':
            raise ValueError('%s is not a PE file' % path)
        machine, sections = struct.unpack_from('<HH', self.data, header + 4)
        self.arch = MACHINES[machine]
        optional = header + 24
        optional_size = struct.unpack_from('<H', self.data, header + 20)[0]
        self.wide = struct.unpack_from('<H', self.data, optional)[0] == 0x20B
        directories = optional + (112 if self.wide else 96)
        self.directories = [struct.unpack_from('<II', self.data, directories + 8 * i)
                            for i in range(16)]
        table = optional + optional_size
        self.sections = [struct.unpack_from('<IIII', self.data, table + 40 * i + 8)
                         for i in range(sections)]

    def offset(self, rva):
        for virtual_size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw + rva - address
        raise ValueError('address %#x lies in no section' % rva)

    def text(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b'\0', start)].decode('ascii')

    def names(self, rva):
        size, fmt, by_ordinal = (8, '<Q', 1 << 63) if self.wide else (4, '<I', 1 << 31)
        at = self.offset(rva)
        while True:
            entry = struct.unpack_from(fmt, self.data, at)[0]
            if not entry:
                return
            yield '#%d' % (entry & 0xFFFF) if entry & by_ordinal else self.text(entry + 2)
            at += size

    def imports(self):
        """(dll, function) for every function the loader binds, delay-loaded ones too."""
        rva = self.directories[1][0]
        while rva:
            lookup, _, _, name, bound = struct.unpack_from('<IIIII', self.data, self.offset(rva))
            if not name:
                break
            for function in self.names(lookup or bound):
                yield self.text(name).lower(), function
            rva += 20
        rva = self.directories[13][0]
        while rva:
            fields = struct.unpack_from('<IIIIII', self.data, self.offset(rva))
            if not fields[1]:
                break
            for function in self.names(fields[4]):
                yield self.text(fields[1]).lower(), function
            rva += 32


class Exports:
    """What one system DLL exports at NT 5.1 / 5.2, with the marks of its list."""

    def __init__(self, path):
        self.marks = {}
        with open(path, encoding='utf-8') as f:
            for line in f:
                if line.strip() and not line.startswith('#'):
                    name, *marks = line.split()
                    self.marks[name] = dict(mark.split('=', 1) for mark in marks)

    def exported(self, name, arch):
        marks = self.marks.get(name)
        if marks is None:
            return False
        if 'arch' in marks and not any(
                arch != mark[1:] if mark.startswith('!') else arch in GROUPS.get(mark, {mark})
                for mark in marks['arch'].split(',')):
            return False
        # Server 2003's own (NT 5.2), and those marked as missing from XP SP3: XP x64 has them,
        # 32-bit XP does not.
        newer_than_xp = marks.get('only') == '0x502' or marks.get('note') == 'missing-in-XP-SP3'
        return not (newer_than_xp and arch == 'i386')


def known_gaps():
    """(dll, function) -> architectures the lists name wrongly as exporting it."""
    gaps = {}
    with open(os.path.join(LISTS, 'known-gaps.txt'), encoding='utf-8') as f:
        for line in f:
            if line.strip() and not line.startswith('#'):
                dll, name, arches, _ = line.split(None, 3)
                gaps[(dll + '.dll', name)] = arches.split(',')
    return gaps


def too_new(imports, arch):
    """The imports that the oldest system of the architecture would refuse to bind."""
    gaps = known_gaps()
    lists = {}
    refused = []
    for dll, function in imports:
        if dll not in lists:
            path = os.path.join(LISTS, dll[:-len('.dll')] + '.txt')
            lists[dll] = Exports(path) if os.path.exists(path) else None
        exports = lists[dll]
        arches = gaps.get((dll, function), ())
        if (exports is None or function.startswith('#') or not exports.exported(function, arch)
                or 'all' in arches or arch in arches):
            refused.append('%s!%s' % (dll, function))
    return refused


class ShippedPrograms(unittest.TestCase):
    def test_every_shipped_program_imports_only_what_the_oldest_windows_exports(self):
        files = shipped_files()
        self.assertIn('Kelvarn2.exe', files)
        self.assertIn('Kelvarn2Watcher.exe', files)
        expected_arch = 'i386' if ARCH == 'x86' else 'x86_64'
        for name in files:
            with self.subTest(name):
                image = Image(os.path.join(BIN_DIR, name))
                self.assertEqual(image.arch, expected_arch)
                imports = list(image.imports())
                self.assertTrue(any(dll == 'kernel32.dll' for dll, _ in imports), name)
                self.assertEqual(too_new(imports, image.arch), [])

    def test_the_check_refuses_what_the_oldest_windows_lacks(self):
        cases = [
            # (dll, function, arch, refused)
            ('kernel32.dll', 'GetTickCount', 'i386', False),
            ('kernel32.dll', 'GetTickCount64', 'i386', True),
            ('kernel32.dll', 'GetTickCount64', 'x86_64', True),
            ('kernel32.dll', 'FlsAlloc', 'i386', True),      # a known gap of 32-bit XP alone
            ('kernel32.dll', 'FlsAlloc', 'x86_64', False),
            ('kernel32.dll', 'GetConsoleProcessList', 'i386', True),  # missing from XP SP3
            ('advapi32.dll', 'A_SHAInit', 'i386', True),      # Server 2003's own
            ('advapi32.dll', 'A_SHAInit', 'x86_64', False),
            ('advapi32.dll', 'RegGetValueW', 'i386', True),
            ('msvcrt.dll', 'strcat_s', 'i386', True),
            ('msvcrt.dll', '_vscprintf', 'i386', False),
            ('kernel32.dll', 'InterlockedCompareExchange', 'x86_64', True),  # arch=i386
            ('kernel32.dll', '#17', 'i386', True),           # by ordinal
            ('psapi.dll', 'GetModuleFileNameExW', 'i386', True),  # a DLL without a list
        ]
        for dll, function, arch, refused in cases:
            with self.subTest(function=function, arch=arch):
                self.assertEqual(too_new([(dll, function)], arch) != [], refused)


if __name__ == '__main__':
    unittest.main()
