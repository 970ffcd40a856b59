// Format and FormatV against snprintf (and the wide Format against swprintf) for a fixed set of
// formats that are safe for their arguments, with texts long enough to grow the shared buffers
// past 2048 and 4096 characters.
#include <cwchar>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "PortableTestSupport.h"
#include "Std/StrUtils.h"

namespace {

using TestSupport::Vformat;

template <typename... Args>
std::string Reference(const char* format, Args... args) {
    int length = std::snprintf(nullptr, 0, format, args...);
    if (length < 0) return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<size_t>(length));
    return text;
}

template <typename... Args>
std::wstring WideReference(const wchar_t* format, Args... args) {
    std::wstring text(1 << 16, L'\0');
    int length = std::swprintf(text.data(), text.size(), format, args...);
    text.resize(length < 0 ? 0 : static_cast<size_t>(length));
    return text;
}

template <typename... Args>
void Check(const char* format, Args... args) {
    std::string expected = Reference(format, args...);
    FUZZ_CHECK(StrUtils::Format(format, args...) == expected);
    FUZZ_CHECK(StrUtils::Format(std::string(format), args...) == expected);
    FUZZ_CHECK(Vformat(format, args...) == std::string(expected.c_str()));  // ends at a NUL
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::QuietAsserts();
    FuzzedDataProvider input(data, size);
    auto which = input.ConsumeIntegralInRange<int>(0, 7);
    auto repeat = input.ConsumeIntegralInRange<size_t>(1, 600);
    auto number = input.ConsumeIntegral<int>();
    auto width = input.ConsumeIntegralInRange<int>(-5000, 5000);
    auto real = input.ConsumeFloatingPoint<double>();
    auto character = input.ConsumeIntegral<char>();
    std::string piece(input.ConsumeRemainingBytesAsString().c_str());
    std::string text;
    for (size_t i = 0; i < repeat && !piece.empty() && text.size() < 9000; ++i) text += piece;
    const char* s = text.c_str();

    switch (which) {
        case 0:
            Check("%s", s);
            break;
        case 1:
            Check("%d %s %d", number, s, number);
            break;
        case 2:
            Check("[%*s]", width, s);
            break;
        case 3:
            Check("%.*s|%c|%s", width, s, character, s);
            break;
        case 4:
            Check("%x %u %o %s", number, number, number, s);
            break;
        case 5:
            Check("%s%.3f%s", s, real, s);
            break;
        case 6:
            Check("%-*d%s%%", width, number, s);
            break;
        default: {
            std::wstring wide = Fuzz::Widened(text);
            for (wchar_t& c : wide) c = c == 0 ? L' ' : c;
            FUZZ_CHECK(StrUtils::Format(L"%ls|%d", wide.c_str(), number) ==
                       WideReference(L"%ls|%d", wide.c_str(), number));
            FUZZ_CHECK(StrUtils::Format(L"[%*ls]", width, wide.c_str()) ==
                       WideReference(L"[%*ls]", width, wide.c_str()));
        }
    }
    return 0;
}
