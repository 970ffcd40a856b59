#include "TestSupport.h"

#include <atomic>
#include <filesystem>

namespace TestSupport {

std::string Narrow(const std::wstring& text) {
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          size, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(size, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          size);
    return out;
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    wchar_t base[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, base);
    path_ = std::wstring(base) + L"k2test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::wstring FixturePath(const std::wstring& name) {
    std::wstring folder = Wide(K2_FIXTURE_DIR);
    // The build folder is a Unix path; Wine shows the Unix root as drive Z.
    for (wchar_t& c : folder) {
        if (c == L'/') c = L'\\';
    }
    return L"Z:" + folder + L"\\" + name;
}

namespace {

std::vector<RecordedBox>& Recorded() {
    static std::vector<RecordedBox> boxes;
    return boxes;
}
int answer = IDCANCEL;

int RecordNarrow(const char* text, const char* caption, unsigned type) {
    Recorded().push_back({Wide(text ? text : ""), Wide(caption ? caption : ""), type, false});
    return answer;
}
int RecordWide(const wchar_t* text, const wchar_t* caption, unsigned type) {
    Recorded().push_back({text ? text : L"", caption ? caption : L"", type, true});
    return answer;
}

}  // namespace

BoxRecorder::BoxRecorder(int reply) : handler_({&RecordNarrow, &RecordWide}) {
    Recorded().clear();
    answer = reply;
}
BoxRecorder::~BoxRecorder() { Recorded().clear(); }
const std::vector<RecordedBox>& BoxRecorder::Boxes() const { return Recorded(); }

}  // namespace TestSupport
