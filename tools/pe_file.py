"""The headers of a PE file (a program, a DLL, or the debug file the build keeps beside one), read
by the names winnt.h gives their fields: the file header, the optional header of either width
(PE32, PE32+), its data directories, the section table, and where in the file an RVA's bytes lie.
"""
from binary_layout import Layout

IMAGE_DOS_HEADER = Layout("IMAGE_DOS_HEADER", ("e_magic", "2s"), ("e_res", "58s"),
                          ("e_lfanew", "I"))
IMAGE_FILE_HEADER = Layout(
    "IMAGE_FILE_HEADER", ("Machine", "H"), ("NumberOfSections", "H"), ("TimeDateStamp", "I"),
    ("PointerToSymbolTable", "I"), ("NumberOfSymbols", "I"), ("SizeOfOptionalHeader", "H"),
    ("Characteristics", "H"))
IMAGE_NT_HEADERS = Layout("IMAGE_NT_HEADERS", ("Signature", "4s"),
                          ("FileHeader", IMAGE_FILE_HEADER))
# What tells the two optional headers apart.
OPTIONAL_MAGIC = Layout("the optional header's Magic", ("Magic", "H"))
IMAGE_DATA_DIRECTORY = Layout("IMAGE_DATA_DIRECTORY", ("VirtualAddress", "I"), ("Size", "I"))
IMAGE_SECTION_HEADER = Layout(
    "IMAGE_SECTION_HEADER", ("Name", "8s"), ("VirtualSize", "I"), ("VirtualAddress", "I"),
    ("SizeOfRawData", "I"), ("PointerToRawData", "I"), ("PointerToRelocations", "I"),
    ("PointerToLinenumbers", "I"), ("NumberOfRelocations", "H"), ("NumberOfLinenumbers", "H"),
    ("Characteristics", "I"))


def optional_header(name, word, base_of_data):
    """The optional header up to its data directories, whose number it gives: PE32+ widens the
    addresses and sizes to 8 bytes and has no BaseOfData."""
    fields = [("Magic", "H"), ("MajorLinkerVersion", "B"), ("MinorLinkerVersion", "B"),
              ("SizeOfCode", "I"), ("SizeOfInitializedData", "I"),
              ("SizeOfUninitializedData", "I"), ("AddressOfEntryPoint", "I"), ("BaseOfCode", "I")]
    fields += [("BaseOfData", "I")] if base_of_data else []
    fields += [("ImageBase", word), ("SectionAlignment", "I"), ("FileAlignment", "I"),
               ("MajorOperatingSystemVersion", "H"), ("MinorOperatingSystemVersion", "H"),
               ("MajorImageVersion", "H"), ("MinorImageVersion", "H"),
               ("MajorSubsystemVersion", "H"), ("MinorSubsystemVersion", "H"),
               ("Win32VersionValue", "I"), ("SizeOfImage", "I"), ("SizeOfHeaders", "I"),
               ("CheckSum", "I"), ("Subsystem", "H"), ("DllCharacteristics", "H"),
               ("SizeOfStackReserve", word), ("SizeOfStackCommit", word),
               ("SizeOfHeapReserve", word), ("SizeOfHeapCommit", word), ("LoaderFlags", "I"),
               ("NumberOfRvaAndSizes", "I")]
    return Layout(name, *fields)


# By the optional header's Magic.
OPTIONAL_HEADERS = {0x10B: optional_header("IMAGE_OPTIONAL_HEADER32", "I", True),
                    0x20B: optional_header("IMAGE_OPTIONAL_HEADER64", "Q", False)}
# Entries of the data directories that the loader reads to bind a module's imports.
IMAGE_DIRECTORY_ENTRY_IMPORT = 1
IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT = 13
IMAGE_NUMBEROF_DIRECTORY_ENTRIES = 16


class PeFile:
    """A PE file's headers, and with `whole` its bytes, which `rva_to_offset` places."""

    def __init__(self, path, whole=False):
        with open(path, "rb") as f:
            self.data = f.read() if whole else f.read(4096)
            if self.data[:2] != b"MZ":
                raise ValueError("%s is not a PE file" % path)
            self.nt_headers_at = IMAGE_DOS_HEADER.read(self.data).e_lfanew
            nt = IMAGE_NT_HEADERS.read(self.data, self.nt_headers_at)
            if nt.Signature != b"PE\0\0":
                raise ValueError("%s is not a PE file" % path)
            self.file_header = nt.FileHeader
            optional_at = self.nt_headers_at + IMAGE_NT_HEADERS.size
            sections_at = optional_at + self.file_header.SizeOfOptionalHeader
            end = sections_at + IMAGE_SECTION_HEADER.size * self.file_header.NumberOfSections
            if end > len(self.data) and not whole:
                f.seek(0)
                self.data = f.read(end)
        magic = OPTIONAL_MAGIC.read(self.data, optional_at).Magic
        layout = OPTIONAL_HEADERS.get(magic)
        if layout is None:
            raise ValueError("%s has an optional header of unknown kind 0x%x" % (path, magic))
        self.optional_header = layout.read(self.data, optional_at)
        count = min(self.optional_header.NumberOfRvaAndSizes, IMAGE_NUMBEROF_DIRECTORY_ENTRIES)
        self.directories = IMAGE_DATA_DIRECTORY.read_array(self.data, optional_at + layout.size,
                                                           count)
        self.sections = IMAGE_SECTION_HEADER.read_array(self.data, sections_at,
                                                        self.file_header.NumberOfSections)

    def directory(self, entry):
        """(RVA, size) of a data directory, (0, 0) where the file has none."""
        if entry >= len(self.directories):
            return 0, 0
        return self.directories[entry].VirtualAddress, self.directories[entry].Size

    def rva_to_offset(self, rva):
        """Where the byte the loader places at `rva` lies in the file; None where the file holds
        no byte for it (past a section's raw data, which the loader fills with zeros)."""
        if rva < self.optional_header.SizeOfHeaders:
            return rva
        for section in self.sections:
            into = rva - section.VirtualAddress
            if 0 <= into < (section.VirtualSize or section.SizeOfRawData):
                return section.PointerToRawData + into if into < section.SizeOfRawData else None
        return None
