// Path text operations, narrow and wide against each other where the widths agree.
#include <regex>

#include <gtest/gtest.h>

#include "PortableTestSupport.h"
#include "Std/FileUtils.h"

namespace {

using TestSupport::Narrow;
using TestSupport::Wide;

// A test text: null stands for a null pointer.
struct Text {
    // Points at a string literal in the tables below, so nothing here owns or frees the text.
    const char* value;
    // Null becomes an empty string, so the difference between null and empty is lost here. A test
    // that needs a null wide pointer has to look at value and pass nullptr itself.
    std::wstring wide() const { return Wide(value ? value : ""); }
};

// The extension starts after the last dot that follows the last separator of either kind. In
// "C:\\my.dir\\readme" the only dot belongs to a folder, so the result is empty; in ".profile" the
// leading dot counts, which gives "profile".
TEST(PathText, ExtractFileExtTakesTheExtensionOfTheFileName) {
    struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"C:\\Game\\map.sav", "sav"},
        {"a.tar.gz", "gz"},
        {"readme", ""},
        {"name.", ""},
        {".profile", "profile"},
        {"", ""},
        {"C:\\my.dir\\readme", ""},
        {"C:/my.dir/readme", ""},
        {"my.dir\\a.b", "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileUtils::ExtractFileExt(c.path), c.extension) << c.path;
        EXPECT_EQ(FileUtils::ExtractFileExt(std::string(c.path)), c.extension) << c.path;
        EXPECT_EQ(Narrow(FileUtils::ExtractFileExt(Wide(c.path))), c.extension) << c.path;
    }
    // The cast gives the null a character type, so the call names the narrow pointer form.
    EXPECT_EQ(FileUtils::ExtractFileExt(static_cast<const char*>(nullptr)), "");
}

TEST(PathText, ExtractFileExtReportsA1024CharacterNameAndGoesOn) {
    // Has to exist before the calls below, because the test counts the boxes they raise.
    TestSupport::BoxRecorder boxes;
    std::string name(1020, 'n');
    // 1020 + 4 = 1024 is the smallest length that fails the check length() < 1024. Both string
    // forms report it and still return the extension.
    name += ".sav";  // 1024 characters
    EXPECT_EQ(FileUtils::ExtractFileExt(name), "sav");
    EXPECT_EQ(FileUtils::ExtractFileExt(Wide(name)), L"sav");
    // One box from the narrow call and one from the wide call. This is an ASSERT because
    // Boxes()[0] is indexed next.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    // The whole text must match, but \d+ accepts any line number, so edits to the library source
    // that move the check do not break this test.
    EXPECT_TRUE(std::regex_match(
        Narrow(boxes.Boxes()[0].text),
        std::regex(R"(Assert failed, \(int\)filename\.length\(\) < 1024, \.\\Std\\FileUtils\.cpp, )"
                   R"(FileUtils::ExtractFileExt, \d+)")))
        << Narrow(boxes.Boxes()[0].text);
    EXPECT_TRUE(FileUtils::ExtractFileExt(name.c_str()) == "sav");
    EXPECT_EQ(boxes.Boxes().size(), 2u) << "the pointer form does not check";
}

// The extension begins at the last dot of the file name even when that dot comes first: ".profile"
// without its extension is empty, and ".." loses one dot and leaves ".". withPath keeps the folder
// text exactly as it was written.
TEST(PathText, ExtractFileNameByItsFlags) {
    struct {
        Text path;
        bool withPath, withExt;
        const char* result;
    } cases[] = {
        {{"C:\\Game\\Data\\map.sav"}, false, false, "map"},
        {{"C:\\Game\\Data\\map.sav"}, false, true, "map.sav"},
        {{"C:\\Game\\Data\\map.sav"}, true, false, "C:\\Game\\Data\\map"},
        {{"C:\\Game\\Data\\map.sav"}, true, true, "C:\\Game\\Data\\map.sav"},
        {{"C:\\Game\\.cfg"}, false, false, ""},
        {{"C:\\Game\\"}, false, false, ""},
        {{".profile"}, false, false, ""},
        {{"."}, false, false, ""},
        {{".."}, false, false, "."},
        {{"a.tar.gz"}, false, false, "a.tar"},
        {{"my.dir\\readme"}, false, false, "readme"},
        {{"my.dir\\readme"}, true, false, "my.dir\\readme"},  // the folder's dot is no extension
        {{".profile"}, true, false, ""},
        {{"C:/Game/run"}, false, true, "run"},
        {{"C:\\Game\\"}, false, true, ""},
        {{"run"}, false, true, "run"},
        {{""}, true, true, ""},
        {{nullptr}, false, false, ""},
    };
    for (const auto& c : cases) {
        const char* path = c.path.value;
        SCOPED_TRACE(std::string(path ? path : "(null)") + " " + std::to_string(c.withPath) +
                     std::to_string(c.withExt));
        std::wstring wide = c.path.wide();
        EXPECT_EQ(FileUtils::ExtractFileName(path, c.withPath, c.withExt), c.result);
        // Null is passed on explicitly, since wide() has already turned it into an empty string.
        EXPECT_EQ(Narrow(FileUtils::ExtractFileName(path ? wide.c_str() : nullptr, c.withPath,
                                                    c.withExt)),
                  c.result);
        // A std::string cannot be built from a null pointer, so the null row stops at the pointer
        // forms.
        if (!path) continue;
        EXPECT_EQ(FileUtils::ExtractFileName(std::string(path), c.withPath, c.withExt), c.result);
        EXPECT_EQ(Narrow(FileUtils::ExtractFileName(wide, c.withPath, c.withExt)), c.result);
        // In the two-argument form the flag is withExt and the folder is dropped, so it can agree
        // with the table only where withPath is false.
        if (!c.withPath) {
            EXPECT_EQ(FileUtils::ExtractFileName(std::string(path), c.withExt), c.result);
            EXPECT_EQ(Narrow(FileUtils::ExtractFileName(wide, c.withExt)), c.result);
        }
    }
}

// An empty or null extension leaves the narrow path unchanged, while "." replaces the old
// extension with a bare dot: "map.sav" becomes "map.". With "..bak" the narrow result has a single
// dot and the wide one has two.
TEST(PathText, ChangeFileExtDiffersBetweenTheWidthsOnlyWhereDocumented) {
    struct {
        Text path, ext;
        const char* narrow;
        // Null means that the wide form is not run for the row. Those rows hold a null path or
        // extension, which the wide string arguments cannot express.
        const char* wide;
    } cases[] = {
        {{"map.sav"}, {"bak"}, "map.bak", "map.bak"},
        {{"map.sav"}, {".bak"}, "map.bak", "map.bak"},
        {{"map.sav"}, {"..bak"}, "map.bak", "map..bak"},  // the wide form keeps the dots
        {{"map"}, {"bak"}, "map.bak", "map.bak"},
        {{"map.sav"}, {"."}, "map.", "map."},
        {{"map.sav"}, {""}, "map.sav", "map.sav"},
        {{"map.sav"}, {nullptr}, "map.sav", nullptr},
        {{""}, {"bak"}, "bak", ".bak"},  // the wide form dots an empty path's extension
        {{nullptr}, {"bak"}, "bak", nullptr},
        {{".cfg"}, {"ini"}, ".ini", ".ini"},
        {{"C:\\my.dir\\readme"}, {"bak"}, "C:\\my.dir\\readme.bak", "C:\\my.dir\\readme.bak"},
        {{"a.b/c.d"}, {"e"}, "a.b/c.e", "a.b/c.e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path.value ? c.path.value : "(null)") + " with " +
                     (c.ext.value ? c.ext.value : "(null)"));
        EXPECT_EQ(FileUtils::ChangeFileExt(c.path.value, c.ext.value), c.narrow);
        if (c.path.value && c.ext.value) {
            EXPECT_EQ(FileUtils::ChangeFileExt(std::string(c.path.value), std::string(c.ext.value)),
                      c.narrow);
        }
        if (c.wide) {
            EXPECT_EQ(Narrow(FileUtils::ChangeFileExt(c.path.wide(), c.ext.wide())), c.wide);
        }
    }
}

// Leading dots of the wanted extension are ignored, and an empty or null one asks for a path
// without an extension: "map" and "map." both qualify, "map.sav" does not. The whole extension
// must match, so "a.savx" is not "sav".
TEST(PathText, HasFileExtComparesTheExtensionWithoutCase) {
    struct {
        Text path, ext;
        bool result;
    } cases[] = {
        {{"MAP.SAV"}, {"sav"}, true},   {{"MAP.SAV"}, {".SAV"}, true},
        {{"MAP.SAV"}, {"..sav"}, true}, {{"map"}, {""}, true},
        {{"map."}, {nullptr}, true},    {{"map.sav"}, {""}, false},
        {{"map"}, {"sav"}, false},      {{""}, {"sav"}, false},
        {{nullptr}, {"sav"}, false},    {{"my.sav\\file"}, {"sav"}, false},
        {{"my.sav\\file"}, {""}, true}, {{"a.savx"}, {"sav"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path.value ? c.path.value : "(null)") + " / " +
                     (c.ext.value ? c.ext.value : "(null)"));
        // Named locals keep the wide texts alive while the calls below use their c_str() pointers.
        std::wstring path = c.path.wide(), ext = c.ext.wide();
        EXPECT_EQ(FileUtils::HasFileExt(c.path.value, c.ext.value), c.result);
        EXPECT_EQ(FileUtils::HasFileExt(c.path.value ? path.c_str() : nullptr,
                                        c.ext.value ? ext.c_str() : nullptr),
                  c.result);
        // The string forms receive a null as empty text, and the table expects the same answer for
        // both.
        EXPECT_EQ(FileUtils::HasFileExt(path, ext), c.result);
        EXPECT_EQ(FileUtils::HasFileExt(Narrow(path), Narrow(ext)), c.result);
    }
}

// The base is removed as a text prefix, so a separator it does not include stays in front of the
// result: "c:/game" leaves "\\data\\a.txt", "C:\\Game\\" leaves "data\\a.txt". A base that does
// not match, or is longer than the path, leaves the path whole.
TEST(PathText, RemoveBasePathFoldsSeparatorsAndLetterCase) {
    struct {
        Text path, base;
        const char* result;
    } cases[] = {
        {{"C:\\Game\\data"}, {"c:/GAME/"}, "data"},
        {{"C:\\Game\\data\\a.txt"}, {"c:/game"}, "\\data\\a.txt"},
        {{"C:\\Game\\data\\a.txt"}, {"C:\\Game\\"}, "data\\a.txt"},
        {{"C:\\Game"}, {"C:\\Game"}, ""},
        {{"C:\\Game"}, {"C:\\Game\\data"}, "C:\\Game"},
        {{"D:\\x"}, {"C:\\"}, "D:\\x"},
        {{"C:\\Game"}, {""}, "C:\\Game"},
        {{"C:\\Game"}, {nullptr}, "C:\\Game"},
        {{"C:\\\\Game\\data"}, {"C:\\Game\\"}, "data"},  // a doubled separator counts once
        {{""}, {"C:\\"}, ""},
        {{nullptr}, {"C:\\"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path.value ? c.path.value : "(null)") + " less " +
                     (c.base.value ? c.base.value : "(null)"));
        std::wstring path = c.path.wide(), base = c.base.wide();
        EXPECT_EQ(FileUtils::RemoveBasePath(c.path.value, c.base.value), c.result);
        EXPECT_EQ(Narrow(FileUtils::RemoveBasePath(c.path.value ? path.c_str() : nullptr,
                                                   c.base.value ? base.c_str() : nullptr)),
                  Narrow(Wide(c.result)));
        EXPECT_EQ(FileUtils::RemoveBasePath(std::string(c.path.value ? c.path.value : ""),
                                            std::string(c.base.value ? c.base.value : "")),
                  c.result);
    }
    // Only ASCII letters fold: neither a narrow character above 127 nor a wide unit above 255.
    EXPECT_EQ(FileUtils::RemoveBasePath("\xE4\\x", "\xC4\\"), "\xE4\\x");
    // These two are the lower and upper case of one letter. A full Unicode fold would match the
    // base and leave only "x".
    EXPECT_EQ(FileUtils::RemoveBasePath(L"\u0161\\x", L"\u0160\\"), L"\u0161\\x");
}

// Runs at the front fold too, so "//server/share" begins with a single backslash afterwards.
TEST(PathText, NormalizePathWritesOneBackSlashPerRunOfSeparators) {
    struct {
        const char* path;
        // True adds a backslash only where the result lacks one, so "C:\\Games\\" is unchanged and
        // an empty path becomes "\\". No row pairs false with a path that ends in a separator.
        bool trailing;
        const char* result;
    } cases[] = {
        {"C:/Games//Data", false, "C:\\Games\\Data"},
        {"C:/Games//Data", true, "C:\\Games\\Data\\"},
        {"C:\\Games\\", true, "C:\\Games\\"},
        {"//server/share", false, "\\server\\share"},
        {"", true, "\\"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileUtils::NormalizePath(c.path, c.trailing), c.result) << c.path;
        EXPECT_EQ(FileUtils::NormalizePath(std::string(c.path), c.trailing), c.result) << c.path;
        EXPECT_EQ(Narrow(FileUtils::NormalizePath(Wide(c.path), c.trailing)), c.result) << c.path;
        // The temporary wide string lives until the end of the full expression, so its pointer is
        // valid for the call.
        EXPECT_EQ(Narrow(FileUtils::NormalizePath(Wide(c.path).c_str(), c.trailing)), c.result);
    }
    EXPECT_EQ(FileUtils::NormalizePath(static_cast<const char*>(nullptr), true), "\\");
}

// The last separator of either kind is dropped with all that follows it, and earlier ones keep
// their form. "\\run.exe" and "run.exe" both give an empty folder, so the result does not tell a
// root from no folder.
TEST(ExtractFileDir, KeepsTheTextBeforeTheLastSeparatorInBothWidths) {
    struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"C:\\Games\\run.exe", "C:\\Games"},
        {"C:/Games/run.exe", "C:/Games"},
        {"C:\\Games/data\\a.txt", "C:\\Games/data"},
        {"data\\", "data"},
        {"\\run.exe", ""},
        {"run.exe", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileUtils::ExtractFileDir(std::string(c.path)), c.folder) << c.path;
        EXPECT_EQ(Narrow(FileUtils::ExtractFileDir(Wide(c.path))), c.folder) << c.path;
    }
}

// The string forms hand their text to the pointer forms, which end at the first NUL.
TEST(PathText, TheStringFormsEndAtTheFirstNulAsThePointerFormsDo) {
    // The explicit length 11 is 7 characters, the NUL and 3 more; without it the constructor would
    // stop at the NUL. The tail holds another dot or backslash, so a form that read on would
    // answer "d" as the extension or a longer folder.
    const std::string path("dir\\a.b\0c.d", 11), folder("dir\\a.b\0c\\d", 11);
    const std::wstring widePath = Wide(path), wideFolder = Wide(folder);
    const char* text = path.c_str();
    // Shows that Wide kept the NUL and the tail; otherwise the wide checks below would prove
    // nothing.
    ASSERT_EQ(widePath.size(), path.size());
    EXPECT_EQ(FileUtils::ExtractFileExt(path), "b");
    EXPECT_EQ(FileUtils::ExtractFileExt(widePath), L"b");
    EXPECT_EQ(FileUtils::ExtractFileExt(text), "b");
    EXPECT_TRUE(FileUtils::HasFileExt(path, std::string("b")));
    EXPECT_TRUE(FileUtils::HasFileExt(widePath, std::wstring(L"b")));
    EXPECT_EQ(FileUtils::ExtractFileName(path, true, false), "dir\\a");
    EXPECT_EQ(FileUtils::ExtractFileName(widePath, true, false), L"dir\\a");
    EXPECT_EQ(FileUtils::ExtractFileName(path, true), "a.b");
    EXPECT_EQ(FileUtils::NormalizePath(path, true), "dir\\a.b\\");
    EXPECT_EQ(FileUtils::NormalizePath(widePath, false), L"dir\\a.b");
    EXPECT_EQ(FileUtils::NormalizePath(path, false), FileUtils::NormalizePath(text, false));
    EXPECT_EQ(FileUtils::ChangeFileExt(path, std::string("e")), "dir\\a.e");
    EXPECT_EQ(FileUtils::ChangeFileExt(widePath, std::wstring(L"e")), L"dir\\a.e");
    // The new extension is cut at its own NUL as well: of three units only "e" is used.
    EXPECT_EQ(FileUtils::ChangeFileExt(widePath, std::wstring(L"e\0f", 3)), L"dir\\a.e");
    EXPECT_EQ(FileUtils::RemoveBasePath(path, std::string("dir")), "\\a.b");
    EXPECT_EQ(FileUtils::ExtractFileDir(folder), "dir");
    EXPECT_EQ(FileUtils::ExtractFileDir(wideFolder), L"dir");
}

// StrCmp is held to exactly -1, 0 and 1, whereas an unequal StrICmp is checked for its sign alone.
TEST(PathText, ComparisonPrimitivesByCharacterType) {
    EXPECT_EQ(FileUtils::StrCmp("a", "b"), -1);
    EXPECT_EQ(FileUtils::StrCmp("b", "a"), 1);
    // 0xE9 is 233 unsigned, above 'a' at 97; as a signed char it would be -23 and sort first.
    EXPECT_EQ(FileUtils::StrCmp("\xE9", "a"), 1) << "characters compare as unsigned values";
    EXPECT_EQ(FileUtils::StrCmp(L"same", L"same"), 0);
    EXPECT_EQ(FileUtils::StrICmp("README", "readme"), 0);
    EXPECT_EQ(FileUtils::StrICmp(L"Data", L"DATA"), 0);
    // By raw value 'a' (97) is above 'B' (66), so a negative result shows that the order is taken
    // after folding.
    EXPECT_LT(FileUtils::StrICmp("a", "B"), 0);
    EXPECT_EQ(FileUtils::StrLen(L"four"), 4u);
}

}  // namespace
