// What a report says of std::terminate: the exception being handled, its type named without the
// heap and its what() kept on the report's one line.
#include "logmanager/internal/RuntimeFailures.h"

#include <stdexcept>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

namespace game {
struct MapError {};
}  // namespace game

namespace {

using LogManager::internal::DemangleTypeName;
using LogManager::internal::DescribeTermination;

TEST(RuntimeFailures, TypeNamesReadAsTheSourceWritesThem) {
    struct Case {
        const char* mangled;
        const char* name;  // null: kept mangled
    };
    const Case cases[] = {
        {typeid(std::runtime_error).name(), "std::runtime_error"},
        {typeid(game::MapError).name(), "game::MapError"},
        {"9GameError", "GameError"},
        {"N4game5world8MapErrorE", "game::world::MapError"},
        {"NSt8ios_base7failureB5cxx11E", "std::ios_base::failure[abi:cxx11]"},
        {typeid(int).name(), "int"},
        {typeid(const char*).name(), "const char*"},
        {typeid(unsigned long long).name(), "unsigned long long"},
        // A template's arguments, a cut name and a length past the end stay mangled.
        {typeid(std::string).name(), nullptr},
        {"N4game", nullptr},
        {"20short", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        char out[64] = "unchanged";
        bool read = DemangleTypeName(c.mangled, out, sizeof(out));
        EXPECT_EQ(read, c.name != nullptr) << c.mangled;
        EXPECT_STREQ(out, c.name ? c.name : "") << c.mangled;
    }
}

TEST(RuntimeFailures, ANameLongerThanItsRoomIsNotCut) {
    char out[8];
    EXPECT_FALSE(DemangleTypeName("St13runtime_error", out, sizeof(out)));
    EXPECT_STREQ(out, "");
}

TEST(RuntimeFailures, TerminationNamesTheExceptionBeingHandledOnOneLine) {
    char reason[320];
    DescribeTermination(reason, sizeof(reason));
    EXPECT_STREQ(reason, "std::terminate");
    try {
        throw std::runtime_error("the map\r\nDump: forged.dmp");
    } catch (...) {
        DescribeTermination(reason, sizeof(reason));
    }
    EXPECT_STREQ(reason, "uncaught exception std::runtime_error \"the map  Dump: forged.dmp\"");
    try {
        throw 7;
    } catch (...) {
        DescribeTermination(reason, sizeof(reason));
    }
    EXPECT_STREQ(reason, "uncaught exception int");
}

}  // namespace
