# What the native host build compiles, in one place, paths from the source root: the portable
# sources of the library, the unit tests of them that need no Windows (the same sources as the Wine
# build's unit test programs), and the fuzz harnesses (tests/fuzz/<name>_fuzz.cpp, with their
# seeds in tests/fuzz/corpus/<name>/; on one line, as tools/fuzz.sh reads it).
# tests/CMakeLists.txt runs the results as CTest entries.
set(K2_PORTABLE_SOURCES Std/Format.cpp Std/PathText.cpp Std/StrUtils.cpp
    gameexplorer/TaskName.cpp logmanager/AssertText.cpp logmanager/CrashPaths.cpp
    logmanager/MessageBox.cpp)
set(K2_PORTABLE_TESTS tests/std/Format_unittest.cpp tests/std/PathText_unittest.cpp
    tests/std/StrUtils_unittest.cpp tests/gameexplorer/TaskName_unittest.cpp
    tests/logmanager/CrashPaths_unittest.cpp
    tests/support/AllocationCounter.cpp
    tests/support/BoxRecorder.cpp tests/support/UnexpectedBoxes.cpp tests/support/Utf8.cpp)
set(K2_FUZZERS assert checksum format parsers paths taskname text wildcard)
