"""tools/crash_report.py's folding of a stack's repeated frames, the lines a recursion's hundreds of
identical frames become: each case a stack of frame addresses and the lines it is printed as."""
import unittest

import crash_report

# (first, last, period): frames first..last repeat the period frames before them.
CASES = [
    ("no frames", [], []),
    ("one frame", [1], [0]),
    ("a frame repeated once is shown", [1, 1], [0, 1]),
    ("a frame repeated twice", [1, 1, 1], [0, (1, 2, 1)]),
    ("a recursion between other frames", [9, 5, 3, 3, 3, 3, 4], [0, 1, 2, (3, 5, 1), 6]),
    ("a recursion through two functions", [9, 2, 3, 2, 3, 2, 3, 4], [0, 1, 2, (3, 6, 2), 7]),
    ("a cycle ended half-way", [1, 2, 1, 2, 1, 2, 1], [0, 1, (2, 5, 2), 6]),
    ("two recursions, one after the other", [1, 1, 1, 2, 2, 2], [0, (1, 2, 1), 3, (4, 5, 1)]),
    ("the shortest period is taken", [7] * 9, [0, (1, 8, 1)]),
    ("a cycle longer than eight frames is shown", list(range(9)) * 3, list(range(27))),
    ("a stack overflow's walk as winedbg ends it", [4] + [5] * 200, [0, 1, (2, 200, 1)]),
]


class Fold(unittest.TestCase):
    def test_repeated_frames_fold_into_one_line(self):
        for name, frames, lines in CASES:
            with self.subTest(name):
                self.assertEqual(crash_report.fold(frames), lines)


if __name__ == "__main__":
    unittest.main()
