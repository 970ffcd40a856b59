// Float text and float parsing as the Windows runtime writes and reads them, checked against the
// runtime's own functions looked up in msvcrt.dll.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Std/Platform.h"

#include "Std/StrUtils.h"

namespace {

using SprintfFunction = int(__cdecl*)(char*, const char*, ...);
using SnscanfFunction = int(__cdecl*)(const char*, size_t, const char*, ...);

class FloatText : public testing::Test {
protected:
    void SetUp() override {
        HMODULE msvcrt = ::GetModuleHandleA("msvcrt.dll");
        ASSERT_NE(msvcrt, nullptr) << "the program runs on msvcrt.dll";
        sprintf_ = GetProcAs<SprintfFunction>(msvcrt, "sprintf");
        snscanf_ = GetProcAs<SnscanfFunction>(msvcrt, "_snscanf");
        ASSERT_NE(sprintf_, nullptr);
        ASSERT_NE(snscanf_, nullptr);
    }
    std::string RuntimeText(float value) const {
        char text[64];
        sprintf_(text, "%.8f", static_cast<double>(value));
        return text;
    }

    SprintfFunction sprintf_ = nullptr;
    SnscanfFunction snscanf_ = nullptr;
};

TEST_F(FloatText, FloatToStringWritesTheRuntimesText) {
    const float infinity = std::numeric_limits<float>::infinity();
    struct {
        float value;
        const char* text;  // as the runtime writes it
    } cases[] = {
        {1.5f, "1.50000000"},
        {-2.0f, "-2.00000000"},
        {0.1f, "0.10000000"},
        {1.0f / 512, "0.00195313"},  // the runtime rounds the exact half up
        {infinity, "1.#INF0000"},
        {-infinity, "-1.#INF0000"},
        {std::numeric_limits<float>::quiet_NaN(), "1.#QNAN000"},
        {std::numeric_limits<float>::denorm_min(), "0.00000000"},
        {16777216.0f, "16777216.00000000"},
        {-3.4028235e38f, nullptr},  // the longest text of all
    };
    for (const auto& c : cases) {
        std::string runtime = RuntimeText(c.value);
        SCOPED_TRACE(runtime);
        if (c.text) {
            EXPECT_EQ(runtime, c.text) << "the runtime itself";
        }
        EXPECT_EQ(StrUtils::FloatToString(c.value), runtime);
        EXPECT_EQ(StrUtils::FloatToString(c.value, 8), runtime) << "the precision form agrees";
        EXPECT_EQ(StrUtils::FloatToWString(c.value), std::wstring(runtime.begin(), runtime.end()));
    }
}

TEST_F(FloatText, StringToFloatReadsWhatTheRuntimeReads) {
    struct {
        const char* text;
        int length;  // -1: to the NUL
        bool read;   // as the runtime reads it
        float value;
    } cases[] = {
        {"2.5", -1, true, 2.5f},      {" 2.5x", 5, true, 2.5f},
        {"-1e3", -1, true, -1000.0f}, {"12345", 3, true, 123.0f},  // no further than length
        {"inf", -1, false, 0},  // no infinity or NaN reaches game state
        {"nan", -1, false, 0},        {"infinity", -1, false, 0},
        {"0x10", -1, true, 0.0f},  // no hex floats: the number ends at the x
        {"0x1p3", -1, true, 0.0f},    {"1.#INF", -1, true, 1.0f},
        {"abc", -1, false, 0},        {"", 4, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        size_t count = c.length < 0 ? std::strlen(c.text) : static_cast<size_t>(c.length);
        float runtimeValue = -7.0f;
        bool runtimeRead = snscanf_(c.text, count, "%f", &runtimeValue) == 1;
        EXPECT_EQ(runtimeRead, c.read) << "the runtime itself";
        float value = -7.0f;
        EXPECT_EQ(StrUtils::StringToFloat(c.text, c.length, &value), runtimeRead);
        EXPECT_FALSE(std::isnan(value) || std::isinf(value));
        if (runtimeRead) {
            EXPECT_EQ(runtimeValue, c.value) << "the runtime itself";
            EXPECT_EQ(value, runtimeValue);
        }
    }
}

}  // namespace
