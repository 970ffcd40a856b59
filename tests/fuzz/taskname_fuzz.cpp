// The task-name rule on any wide text: it never reads past the name, its answer does not depend on
// the letter case, and what it accepts is a name the system keeps as given.
#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "gameexplorer/TaskName.h"

namespace {

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::string bytes = input.ConsumeRemainingBytesAsString();
    // Mostly ASCII, so that device names, dots and reserved characters come up often.
    std::wstring name = bytes.size() % 2 ? Fuzz::Widened(bytes) : Fuzz::WideOf(bytes);
    name = name.c_str();
    Fuzz::EndOfBlock<wchar_t> block(name, true), upper(Upper(name), true);
    bool accepted = GameExplorer::IsTaskFileName(block.Text());
    FUZZ_CHECK(accepted == GameExplorer::IsTaskFileName(upper.Text()));
    if (accepted) {
        FUZZ_CHECK(!name.empty() && name.size() + 4 <= 255);
        FUZZ_CHECK(name.back() != L'.' && name.back() != L' ');
        FUZZ_CHECK(name.find_first_of(L"<>:\"/\\|?*") == std::wstring::npos);
        FUZZ_CHECK(name.find(L"..") == std::wstring::npos);
        FUZZ_CHECK(!GameExplorer::IsTaskFileName((name + L".").c_str()));
        FUZZ_CHECK(!GameExplorer::IsTaskFileName((L"a\\" + name).c_str()));
    }
    FUZZ_CHECK(!GameExplorer::IsTaskFileName(nullptr));
    return 0;
}
