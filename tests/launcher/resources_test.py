"""The resources of the built Kelvarn2.exe, read back with icoutils' wrestool."""
import json
import os
import re
import struct
import subprocess
import unittest

import k2wine

EXE = os.path.join(k2wine.BIN_DIR, "Kelvarn2.exe")
SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def project_version():
    """The version written once, in the top-level CMakeLists.txt, as the resources write it."""
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(Kelvarn2 VERSION (\d+\.\d+\.\d+)", f.read()).group(1) + ".0"


def developer():
    with open(os.path.join(SOURCE_DIR, "launcher", "GameDefinition.json"), encoding="utf-8") as f:
        return json.load(f)["developer"]["name"]


def version_string(data, name):
    """A value of the version block's string table (UTF-16, each text padded to 32 bits)."""
    text = data.decode("utf-16-le", "replace")
    return re.search(name + "\0+([^\0]*)\0", text).group(1)


def resource(type_id, name=None):
    args = ["wrestool", "-x", "--raw", "--type=%s" % type_id]
    if name is not None:
        args.append("--name=%s" % name)
    return subprocess.run(args + [EXE], capture_output=True, check=True).stdout


class Resources(unittest.TestCase):
    def test_icon_group_101_holds_48_32_and_16_pixels_at_8_and_32_bits(self):
        data = resource(14, 101)
        reserved, kind, count = struct.unpack_from("<HHH", data)
        self.assertEqual((reserved, kind), (0, 1))
        images = []
        for i in range(count):
            width, height, _, _, planes, bits, _, _ = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
            images.append((width, height, bits))
        self.assertEqual(sorted(images),
                         sorted((size, size, bits) for size in (48, 32, 16) for bits in (8, 32)))

    def test_file_and_product_version_are_1_0_0_0(self):
        data = resource(16)
        fixed = data.index(struct.pack("<I", 0xFEEF04BD))
        _, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", data, fixed)
        self.assertEqual((file_ms, file_ls), (0x00010000, 0))
        self.assertEqual((product_ms, product_ls), (0x00010000, 0))

    def test_versions_and_company_come_from_the_project_and_the_game_definition(self):
        data = resource(16)
        for name in ("FileVersion", "ProductVersion"):
            self.assertEqual(version_string(data, name), project_version(), name)
        self.assertEqual(version_string(data, "CompanyName"), developer())
        manifest = resource(24, 1).decode("utf-8")
        self.assertIn('<assemblyIdentity version="%s"' % project_version(), manifest)

    def test_the_manifest_asks_for_the_invokers_rights(self):
        manifest = resource(24, 1).decode("utf-8")
        self.assertIn('<requestedExecutionLevel level="asInvoker" uiAccess="false"/>', manifest)

    def test_the_manifest_names_the_executables_own_architecture(self):
        manifest = resource(24, 1).decode("utf-8")
        architecture = {"x86": "x86", "x64": "amd64"}[k2wine.ARCH]
        self.assertIn('processorArchitecture="%s"' % architecture, manifest)


if __name__ == "__main__":
    unittest.main()
