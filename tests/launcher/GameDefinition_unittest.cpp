// The Game Definition File resources of the built Kelvarn2.exe, read as Windows reads them.
#include <gtest/gtest.h>

#include "Std/Platform.h"

#include "TestSupport.h"

namespace {

// The bytes are copied into the returned string, so they outlive the FreeLibrary at the end. When
// the resource is missing, the test is marked failed but the function still returns, with an empty
// string, so callers assert the size before they index.
std::string Resource(const wchar_t* name) {
    // As a data file the executable is only mapped: none of its code runs and its imports are not
    // resolved.
    HMODULE exe = ::LoadLibraryExW(TestSupport::FixturePath(L"..\\bin\\Kelvarn2.exe").c_str(),
                                   nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_NE(exe, nullptr);
    // FindResourceExW takes the type before the name, the reverse of FindResourceW.
    HRSRC found = ::FindResourceExW(exe, L"DATA", name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    EXPECT_NE(found, nullptr) << TestSupport::Narrow(name) << " of type DATA, language neutral";
    std::string data;
    if (found) {
        const char* bytes = static_cast<const char*>(::LockResource(::LoadResource(exe, found)));
        // The length is passed explicitly because the data holds zero bytes, at which a C string
        // copy would end.
        data.assign(bytes, ::SizeofResource(exe, found));
    }
    ::FreeLibrary(exe);
    return data;
}

TEST(GameDefinitionFile, IsUtf16WithAByteOrderMarkAndCrLfLineEnds) {
    std::string bytes = Resource(L"__GDF_XML");
    ASSERT_GE(bytes.size(), 2u);
    ASSERT_EQ(bytes.size() % 2, 0u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    // The two mark bytes are skipped and the rest is taken as two-byte characters: 10 bytes give 4
    // characters. The even size asserted above means that no half character is left over.
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    EXPECT_EQ(text.find(L"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"), 0u);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == L'\r') << "a bare line feed at " << i;
        }
    }

    // Each fragment is looked for on its own, so neither their order nor what stands between them
    // is checked.
    std::string xml = TestSupport::Narrow(text);
    const char* expected[] = {
        "<GameDefinitionFile "
        "xmlns:baseTypes=\"urn:schemas-microsoft-com:GamesExplorerBaseTypes.v1\" "
        "xmlns=\"urn:schemas-microsoft-com:GameDescription.v1\">",
        "<GameDefinition gameID=\"{5E6C8B2A-4F1D-4C7E-9A3B-2D8F0E1C6B47}\">",
        "<Name>Kelvarn 2: Ashes of the Northern Crown</Name>",
        "<Description></Description>",
        "<ReleaseDate>2027-03-15</ReleaseDate>",
        "<Genres>\r\n      <Genre>Strategy</Genre>\r\n    </Genres>",
        "<Rating ratingSystemID=\"{36798944-B235-48ac-BF21-E25671F597EE}\" "
        "ratingID=\"{CEC5DB5A-B4C9-4809-96C6-39CE715E4790}\" />",
        "<Version>\r\n      <VersionFile path=\"Kelvarn2.exe\" />",
        "<SavedGames baseKnownFolderID=\"{fdd39ad0-238f-46af-adb4-6c85480369c7}\" "
        "path=\"kelvarn2\" />",
        "<WindowsSystemPerformanceRating minimum=\"4.0\" recommended=\"5.0\" />",
        "<Developers>\r\n      <Developer URI=\"https://www.kelvarn-studios.example/\">Kelvarn "
        "Studios</Developer>",
        "<Publishers>\r\n      <Publisher "
        "URI=\"https://www.northgate-interactive.example/\">Northgate "
        "Interactive</Publisher>",
        "<GameExecutables>\r\n      <GameExecutable path=\"Kelvarn2.exe\" />",
        "</GameDefinition>\r\n</GameDefinitionFile>\r\n",
    };
    for (const char* element : expected) EXPECT_NE(xml.find(element), std::string::npos) << element;
}

TEST(GameDefinitionFile, TheThumbnailIsA256By256RgbPngNotInterlaced) {
    std::string png = Resource(L"__GDF_THUMBNAIL");
    // 33 bytes are the 8-byte signature and the whole IHDR chunk: length 4, type 4, data 13,
    // checksum 4. The fixed offsets below therefore stay inside the string.
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // PNG stores numbers high byte first: 00 00 01 00 reads as 256. The cast to unsigned char
    // keeps a byte of 0x80 or more from being sign-extended over the higher bits.
    auto be32 = [&](size_t at) {
        return (unsigned(static_cast<unsigned char>(png[at])) << 24) |
               (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) |
               unsigned(static_cast<unsigned char>(png[at + 3]));
    };
    // The IHDR data starts at offset 16 with the width, followed by the height at 20.
    EXPECT_EQ(be32(16), 256u);
    EXPECT_EQ(be32(20), 256u);
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 2) << "colour type RGB";
    EXPECT_EQ(png[28], 0) << "not interlaced";
    // The closing IEND chunk has no data, so its type stands before the last 4 bytes, the
    // checksum.
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
}

}  // namespace
