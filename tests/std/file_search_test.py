"""Walking real trees made on the Unix side: folder links, and folders that cannot be searched."""
import os
import stat
import subprocess
import unittest

import k2wine

LIST_FILES = os.path.join(k2wine.FIXTURE_DIR, "list_files.exe")
WALKS = ("list", "enumerate", "enumerate-wide")


def make_files(root, names):
    for name in names:
        path = os.path.join(root, *name.split("\\"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "w").close()


def walk(kind, folder, *extra, command=None):
    """Runs one walk of list_files; returns (complete, paths relative to folder)."""
    args = [LIST_FILES, kind, k2wine.windows_path(folder)] + list(extra)
    if command:
        done = k2wine.capture(command(args), 60, env=k2wine.environment(), cwd=k2wine.TMP_DIR)
        code, printed = done.returncode, done.stdout
    else:
        code, _, printed = k2wine.run(args, timeout=60)
    if code != 0:
        raise AssertionError("list_files %s exited %d: %s" % (kind, code, printed))
    lines = printed.splitlines()
    prefix = k2wine.windows_path(folder) + "\\"
    paths = [p[len(prefix):] if p.startswith(prefix) else p for p in lines[1:]]
    return lines[0] == "complete 1", sorted(paths)


class FolderLinks(unittest.TestCase):
    def test_a_link_to_a_parent_folder_is_not_entered(self):
        root = k2wine.temp_folder(self)
        make_files(root, ["Data\\a.txt", "Data\\sub\\c.txt"])
        os.symlink("..", os.path.join(root, "Data", "sub", "loop"))
        complete, paths = walk("list", os.path.join(root, "Data"), "*.txt")
        self.assertTrue(complete)
        self.assertEqual(paths, ["a.txt", "sub\\c.txt"])


class FoldersThatCannotBeSearched(unittest.TestCase):
    def locked(self, path):
        os.chmod(path, 0)
        self.addCleanup(os.chmod, path, stat.S_IRWXU)

    def test_an_unreadable_subfolder_is_skipped_and_the_walk_succeeds(self):
        root = k2wine.temp_folder(self)
        data = os.path.join(root, "Data")
        make_files(root, ["Data\\a.txt", "Data\\locked\\secret.txt", "Data\\open\\b.txt",
                          "Data\\z.txt"])
        self.locked(os.path.join(data, "locked"))
        with k2wine.server_with_full_rights():
            for kind in WALKS:
                with self.subTest(kind):
                    complete, paths = walk(kind, data, command=k2wine.without_file_override)
                    self.assertTrue(complete)
                    self.assertEqual(paths, ["a.txt", "open\\b.txt", "z.txt"])

    def test_a_search_that_fails_midway_fails_the_walk(self):
        # Enough entries that the search must ask for more after the first file, by which time the
        # folder has become unreadable.
        root = k2wine.temp_folder(self)
        data = os.path.join(root, "Data")
        count = 400
        make_files(root, ["Data\\file_%03d.txt" % i for i in range(count)])
        with k2wine.server_with_full_rights():
            for kind in ("enumerate", "enumerate-wide"):
                with self.subTest(kind):
                    os.chmod(data, stat.S_IRWXU)
                    args = [LIST_FILES, kind, k2wine.windows_path(data), "*", "pause"]
                    child = subprocess.Popen(k2wine.without_file_override(args),
                                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                             env=k2wine.environment(), cwd=k2wine.TMP_DIR)
                    self.assertEqual(child.stdout.readline().strip(), b"paused")
                    self.locked(data)
                    printed, _ = child.communicate(b"go\n", timeout=60)
                    self.assertEqual(child.returncode, 0)
                    lines = printed.decode("utf-8", "replace").splitlines()
                    self.assertEqual(lines[0], "complete 0")
                    self.assertLess(len(lines) - 1, count)


if __name__ == "__main__":
    unittest.main()
