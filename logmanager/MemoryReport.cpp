#include "logmanager/MemoryReport.h"

#include <ostream>

#include "Std/Platform.h"

#include "Std/StrUtils.h"
#include "logmanager/Indent.h"
#include "logmanager/LogManager.h"
#include "logmanager/internal/SharedDiagnostics.h"

namespace {

void SystemStatus(MEMORYSTATUSEX* status) { ::GlobalMemoryStatusEx(status); }
void (*statusSource)(MEMORYSTATUSEX* status) = &SystemStatus;

MEMORYSTATUSEX ReadStatus() {
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof(status);
    statusSource(&status);
    return status;
}

// Differences of the figures, read as signed numbers (wrapping, never overflowing): memory given
// back since the previous line is a negative change.
long long Used(const MemoryState& state) {
    return static_cast<long long>(state.totalPhys - state.availPhys);
}

// The report writes its numbers with a fresh stream's formatting whatever base, sign or fill the
// caller left on the stream, and gives the caller's formatting back afterwards.
class DefaultFormatting {
public:
    explicit DefaultFormatting(std::ostream& out)
        : out_(out), flags_(out.flags()), fill_(out.fill()) {
        out.flags(std::ios_base::skipws | std::ios_base::dec);
        out.fill(' ');
        out.width(0);
    }
    ~DefaultFormatting() {
        out_.flags(flags_);
        out_.fill(fill_);
    }
    DefaultFormatting(const DefaultFormatting&) = delete;
    DefaultFormatting& operator=(const DefaultFormatting&) = delete;

private:
    std::ostream& out_;
    std::ios_base::fmtflags flags_;
    char fill_;
};

}  // namespace

MemoryState GetMemoryState() {
    MEMORYSTATUSEX status = ReadStatus();
    return {status.ullTotalPhys, status.ullAvailPhys};
}

void LogMemoryUsage(const MemoryState& state, const char* file, int line, const char* function) {
    long long used = Used(state);
    MemoryState previous = LogManager::internal::ProcessDiagnostics().exchangeMemoryState(state);
    long long change = static_cast<long long>(static_cast<unsigned long long>(used) -
                                              static_cast<unsigned long long>(Used(previous)));
    float share = static_cast<float>(static_cast<double>(used) /
                                     static_cast<double>(state.totalPhys) * 100.0);
    std::ostream& out = GetDebugStream();
    DefaultFormatting formatting(out);
    out << "[Memory] [" << file << "," << line << "," << ShortFunctionName(function) << "] "
        << GetIndent() << "Memory, used/total: " << used << " bytes"
        << "/" << state.totalPhys << " bytes, " << StrUtils::FloatToString(share, 2) << "% used, "
        << (change >= 0 ? "+" : "") << change << " bytes" << std::endl;
}

// The previous state of the process, which the copy that serves it keeps.
MemoryState LogManager::internal::OwnExchangeMemoryState(const MemoryState& state) {
    static MemoryState previous = {0, 0};
    MemoryState replaced = previous;
    previous = state;
    return replaced;
}

void LogMemoryStatus(const char* title, unsigned flags) {
    MEMORYSTATUSEX status = ReadStatus();
    unsigned long long divisor = 1;
    const char* unit = "bytes";
    if (flags & MemoryReportMB) {
        divisor = 0x100000;
        unit = "MB";
    } else if (flags & MemoryReportKB) {
        divisor = 1024;
        unit = "KB";
    }
    auto size = [divisor](DWORDLONG bytes) { return bytes / divisor; };
    unsigned long long used = size(status.ullTotalPhys - status.ullAvailPhys);
    if (!title) title = "";
    std::ostream& out = GetDebugStream();
    DefaultFormatting formatting(out);
    if (!(flags & MemoryReportBlock)) {
        out << "Memory(" << title << ") Physical, used/total: " << used << " " << unit << "/"
            << size(status.ullTotalPhys) << " " << unit << std::endl;
        return;
    }
    out << "-----------------Memory(" << title << ")---------------" << std::endl;
    out << size(status.ullTotalVirtual) << " total " << unit << " of virtual memory." << std::endl;
    out << size(status.ullAvailVirtual) << "  free " << unit << " of virtual memory." << std::endl;
    out << size(status.ullTotalPhys) << " total " << unit << " of physical memory." << std::endl;
    out << size(status.ullAvailPhys) << "  free " << unit << " of physical memory." << std::endl;
    out << used << "  used " << unit << " of physical memory." << std::endl;
    out << size(status.ullTotalPageFile) << " total " << unit << " of paging file." << std::endl;
    out << size(status.ullAvailPageFile) << "  free " << unit << " of paging file." << std::endl;
    out << status.dwMemoryLoad << "  percent of memory is in use." << std::endl;
    out << "-------------------------------------------------------" << std::endl;
}

const char* ShortFunctionName(const char* name) {
    if (!name || !*name) return "";
    const char* after = name;
    for (const char* c = name; *c; ++c) {
        if (*c == ':') after = c + 1;
    }
    return after;
}

namespace LogManager {

ScopedMemoryStatusSource::ScopedMemoryStatusSource(void (*source)(MEMORYSTATUSEX* status))
    : previous_(statusSource) {
    statusSource = source;
}
ScopedMemoryStatusSource::~ScopedMemoryStatusSource() { statusSource = previous_; }

}  // namespace LogManager
