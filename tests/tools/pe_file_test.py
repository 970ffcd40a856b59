"""tools/pe_file.py reads the build's own files as the toolchain's objdump prints them: the headers'
fields, the data directories, the section table and where a section's first byte lies in the file,
for the programs and modules that ship and the debug files the crash report reader names frames
with."""
import os
import re
import subprocess
import time
import unittest

import k2wine
import pe_file

OBJDUMP = {"x86": "i686-w64-mingw32-objdump", "x64": "x86_64-w64-mingw32-objdump"}[k2wine.ARCH]
SYMBOLS = os.path.join(os.path.dirname(k2wine.WINERUN), "symbols")
# objdump -p's name of a field, the field, and how objdump writes its value.
HEADER_FIELDS = [
    ("Magic", "Magic", 16),
    ("AddressOfEntryPoint", "AddressOfEntryPoint", 16),
    ("BaseOfCode", "BaseOfCode", 16),
    ("ImageBase", "ImageBase", 16),
    ("SectionAlignment", "SectionAlignment", 16),
    ("FileAlignment", "FileAlignment", 16),
    ("MajorOSystemVersion", "MajorOperatingSystemVersion", 10),
    ("MinorOSystemVersion", "MinorOperatingSystemVersion", 10),
    ("MajorSubsystemVersion", "MajorSubsystemVersion", 10),
    ("MinorSubsystemVersion", "MinorSubsystemVersion", 10),
    ("SizeOfImage", "SizeOfImage", 16),
    ("SizeOfHeaders", "SizeOfHeaders", 16),
    ("CheckSum", "CheckSum", 16),
    ("Subsystem", "Subsystem", 16),
    ("DllCharacteristics", "DllCharacteristics", 16),
    ("SizeOfStackReserve", "SizeOfStackReserve", 16),
    ("SizeOfHeapReserve", "SizeOfHeapReserve", 16),
    ("NumberOfRvaAndSizes", "NumberOfRvaAndSizes", 16),
]
# "  3 .eh_frame     0003acfc  641d5000  641d5000  00000000  2**2", then its flags
SECTION = re.compile(r"^\s*(\d+) (\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)")


def objdump(option, path):
    return subprocess.run([OBJDUMP, option, path], capture_output=True, text=True, check=True,
                          timeout=120).stdout


def files():
    shipped = [os.path.join(k2wine.BIN_DIR, name) for name in k2wine.SHIPPED]
    return shipped + [os.path.join(SYMBOLS, name + ".debug") for name in k2wine.SHIPPED]


class PeFileAsObjdumpReadsIt(unittest.TestCase):
    def test_the_headers_and_data_directories(self):
        for path in files():
            with self.subTest(os.path.basename(path)):
                pe = pe_file.PeFile(path)
                printed = objdump("-p", path)
                fields = dict(re.findall(r"^(\w+)\s+(\S+)", printed, re.MULTILINE))
                self.assertEqual(time.ctime(pe.file_header.TimeDateStamp),
                                 re.search(r"^Time/Date\s+(.+)$", printed, re.MULTILINE).group(1))
                self.assertEqual(pe.file_header.Characteristics, int(fields["Characteristics"], 16))
                self.assertEqual(pe.optional_header.Magic,
                                 {"x86": 0x10B, "x64": 0x20B}[k2wine.ARCH])
                for name, field, base in HEADER_FIELDS:
                    self.assertEqual(getattr(pe.optional_header, field), int(fields[name], base),
                                     name)
                entries = [(int(rva, 16), int(size, 16)) for rva, size in
                           re.findall(r"^Entry [0-9a-f]+ ([0-9a-f]+) ([0-9a-f]+)", printed,
                                      re.MULTILINE)]
                self.assertEqual([pe.directory(i) for i in range(len(entries))], entries)
                self.assertEqual(pe.directory(pe_file.IMAGE_DIRECTORY_ENTRY_IMPORT), entries[1])

    def test_the_sections_and_where_their_bytes_lie(self):
        for path in files():
            with self.subTest(os.path.basename(path)):
                pe = pe_file.PeFile(path)
                lines = objdump("-h", path).splitlines()
                sections = []
                for line, flags in zip(lines, lines[1:]):
                    m = SECTION.match(line)
                    if m:
                        sections.append((int(m.group(4), 16) - pe.optional_header.ImageBase,
                                         int(m.group(5), 16), "CONTENTS" in flags))
                self.assertEqual(len(pe.sections), len(sections))
                for section, (rva, offset, contents) in zip(pe.sections, sections):
                    self.assertEqual(section.VirtualAddress, rva)
                    # A debug file's copies of the code and data sections hold no bytes.
                    self.assertEqual(pe.rva_to_offset(rva), offset if contents else None,
                                     section.Name)

    def test_a_file_cut_short_is_refused_as_odd_input(self):
        path = os.path.join(k2wine.BIN_DIR, "Kelvarn2.exe")
        with open(path, "rb") as f:
            data = f.read(4096)
        pe = pe_file.PeFile(path)
        folder = k2wine.temp_folder(self)
        for length in (0x20, pe.nt_headers_at + 8, pe.nt_headers_at + 40,
                       pe.nt_headers_at + pe_file.IMAGE_NT_HEADERS.size + 4):
            with self.subTest(length):
                cut = os.path.join(folder, "cut.exe")
                with open(cut, "wb") as f:
                    f.write(data[:length])
                with self.assertRaises(ValueError):
                    pe_file.PeFile(cut)


if __name__ == "__main__":
    unittest.main()
