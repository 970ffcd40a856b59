/*
 * Checks two readers of GUID text that treat bad input differently. ParseGuidText reports an
 * HRESULT, overlooks a missing closing brace and sets the GUID to zero when it fails.
 * ReadInstanceGuid returns a bool, wants the braced form complete with nothing after it, and
 * leaves the caller's GUID alone when it refuses.
 */
#include "gameexplorer/GuidText.h"

#include <cstring>

#include <gtest/gtest.h>

#include "TestSupport.h"

using TestSupport::Narrow;
using TestSupport::NewGuid;

namespace {

TEST(ParseGuidText, ReadsElevenHexadecimalFieldsOrGivesAZeroGuid) {
    GUID guid;
    ASSERT_EQ(ParseGuidText(L"{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}", &guid), S_OK);
    EXPECT_EQ(guid.Data1, 0xF29BB1EAul);
    EXPECT_EQ(guid.Data2, 0x3EB5);
    EXPECT_EQ(guid.Data3, 0x4E36);
    // Data4 is a byte array in the order of the text, so the group 9C7D gives the bytes 9C and 7D.
    const unsigned char data4[8] = {0x9C, 0x7D, 0xD1, 0x50, 0xE7, 0x1A, 0xAF, 0x3A};
    EXPECT_EQ(std::memcmp(guid.Data4, data4, 8), 0);
    EXPECT_EQ(ParseGuidText(L"{f29bb1ea-3eb5-4e36-9c7d-d150e71aaf3a", &guid), S_OK)
        << "lower case, and the closing brace is not examined";
    struct {
        const wchar_t* text;
    } malformed[] = {{L"F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}"},
                     {L"{F29BB1EA-3EB5}"},
                     {L""},
                     {L"not a guid"},
                     {nullptr}};
    for (const auto& m : malformed) {
        // Starts each case from a GUID that is not zero; otherwise the check for GUID_NULL would
        // pass even if the failed call wrote nothing.
        guid = NewGuid();
        EXPECT_EQ(ParseGuidText(m.text, &guid), E_FAIL) << Narrow(m.text ? m.text : L"(null)");
        EXPECT_EQ(guid, GUID_NULL);
    }
}

TEST(ReadInstanceGuid, TakesOnlyTheWholeBracedFormAndLeavesTheGuidOtherwise) {
    const GUID before = NewGuid();
    struct {
        const wchar_t* text;
        bool read;
    } cases[] = {
        {L"{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}", true},
        {L"{f29bb1ea-3eb5-4e36-9c7d-d150e71aaf3a}", true},
        {L"{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A)", false},  // another closing character
        {L"{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A", false},
        {L"{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}x", false},
        {L"{F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3}", false},
        {L"{1-2-3-4 5-6 7 8 9 A B}", false},
        {L"{F29BB1EA+3EB5-4e36-9C7D-D150E71AAF3A}", false},
        {L"{G29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A}", false},
        {L"F29BB1EA-3EB5-4e36-9C7D-D150E71AAF3A", false},
        {L"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so a GUID read by an earlier one cannot hide or cause a
        // change.
        GUID guid = before;
        EXPECT_EQ(GameExplorer::ReadInstanceGuid(c.text, guid), c.read)
            << Narrow(c.text ? c.text : L"(null)");
        if (c.read) {
            EXPECT_EQ(guid.Data1, 0xF29BB1EAul);
            EXPECT_EQ(guid.Data4[7], 0x3A);
        } else {
            EXPECT_EQ(guid, before) << Narrow(c.text ? c.text : L"(null)");
        }
    }
}

}  // namespace
