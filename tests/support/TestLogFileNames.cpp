// Log file names for test programs: beside the program, named after it, so that test programs
// running at the same time never share a log.
#include <string>

#include "Std/FileUtils.h"
#include "logmanager/LogFileNames.h"

namespace {

std::wstring LogName(const wchar_t* suffix) {
    std::wstring exe = FileUtils::GetExePathW();
    std::wstring name = exe.substr(exe.find_last_of(L"\\/") + 1);
    return L"profile\\" + name.substr(0, name.rfind(L'.')) + suffix;
}

}  // namespace

const wchar_t* GetDebugLogFileName() {
    static const std::wstring name = LogName(L"_Debug.log");
    return name.c_str();
}
const wchar_t* GetErrorLogFileName() {
    static const std::wstring name = LogName(L"_Error.log");
    return name.c_str();
}
