"""Binary structures read by their fields' names: each a table of (name, format) in order, named as
the C header that declares the structure names them, little-endian and packed as the files keep
them. A format is one of Python's struct module, or another Layout for a structure inside.
"""
import struct
from types import SimpleNamespace


class Layout:
    def __init__(self, name, *fields):
        self.name, self.fields = name, dict(fields)
        self.offsets, self.size = {}, 0
        for field, kind in fields:
            self.offsets[field] = self.size
            self.size += kind.size if isinstance(kind, Layout) else struct.calcsize("<" + kind)

    def offset(self, path):
        """Where a field lies in the structure; "stack.memory.rva" names one inside another."""
        return self.field(path)[0]

    def field(self, path):
        """(offset, format) of a field."""
        kind, at = self, 0
        for name in path.split("."):
            at += kind.offsets[name]
            kind = kind.fields[name]
        return at, kind

    def check(self, data, at, count=1):
        """Refuses a structure, or `count` of them in a row, that a file cut short does not hold."""
        if at < 0 or count < 0 or at + self.size * count > len(data):
            raise ValueError("%s at 0x%x lies past the end of the file" % (self.name, at))

    def read(self, data, at=0):
        """The structure at `at`: its fields as attributes, a structure inside as one of its own."""
        self.check(data, at)
        values = {}
        for name, kind in self.fields.items():
            where = at + self.offsets[name]
            if isinstance(kind, Layout):
                values[name] = kind.read(data, where)
            else:
                value = struct.unpack_from("<" + kind, data, where)
                values[name] = value[0] if len(value) == 1 else value
        return SimpleNamespace(**values)

    def read_array(self, data, at, count):
        """`count` structures in a row from `at`."""
        self.check(data, at, count)
        return [self.read(data, at + self.size * i) for i in range(count)]

    def write(self, data, at, path, value):
        """Sets one field of the structure at `at` in a bytearray."""
        self.check(data, at)
        offset, kind = self.field(path)
        struct.pack_into("<" + kind, data, at + offset, value)
