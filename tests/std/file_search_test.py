"""Listing a real tree that holds a folder link back to its parent, made on the Unix side."""
import os
import unittest

import k2wine


class FolderLinks(unittest.TestCase):
    def test_a_link_to_a_parent_folder_is_not_entered(self):
        root = k2wine.temp_folder(self)
        os.makedirs(os.path.join(root, "Data", "sub"))
        for name in ("Data/a.txt", "Data/sub/c.txt"):
            open(os.path.join(root, name), "w").close()
        os.symlink("..", os.path.join(root, "Data", "sub", "loop"))
        code, _, printed = k2wine.run([os.path.join(k2wine.FIXTURE_DIR, "list_files.exe"),
                                       k2wine.windows_path(os.path.join(root, "Data")), "*.txt"],
                                      timeout=60)
        self.assertEqual(code, 0)
        self.assertEqual(sorted(printed.split()), sorted(["result", "0", "a.txt", "sub\\c.txt"]))


if __name__ == "__main__":
    unittest.main()
