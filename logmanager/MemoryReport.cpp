#include "logmanager/MemoryReport.h"

#include <ostream>

#include "Std/Platform.h"

#include "Std/StrUtils.h"
#include "logmanager/Indent.h"
#include "logmanager/LogManager.h"

namespace {

void SystemStatus(MEMORYSTATUS* status) { ::GlobalMemoryStatus(status); }
void (*statusSource)(MEMORYSTATUS* status) = &SystemStatus;

MEMORYSTATUS ReadStatus() {
    MEMORYSTATUS status = {};
    status.dwLength = sizeof(status);
    statusSource(&status);
    return status;
}

MemoryState previousState = {0, 0};

// The report's figures are 32-bit, as a 32-bit process gets them; a 64-bit one gets SIZE_T
// figures, clipped here the way the system clips them for a 32-bit process, never wrapped.
unsigned long Clip32(SIZE_T bytes) {
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFul : static_cast<unsigned long>(bytes);
}

// Differences of 32-bit figures, read as signed 32-bit numbers (wrapping, never overflowing).
int Used(const MemoryState& state) {
    return static_cast<int>(static_cast<unsigned int>(state.totalPhys - state.availPhys));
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
    MEMORYSTATUS status = ReadStatus();
    return {Clip32(status.dwTotalPhys), Clip32(status.dwAvailPhys)};
}

void LogMemoryUsage(const MemoryState& state, const char* file, int line, const char* function) {
    int used = Used(state);
    int change = static_cast<int>(static_cast<unsigned int>(used) -
                                  static_cast<unsigned int>(Used(previousState)));
    float share = static_cast<float>(static_cast<double>(used) /
                                     static_cast<double>(state.totalPhys) * 100.0);
    std::ostream& out = GetDebugStream();
    DefaultFormatting formatting(out);
    out << "[Memory] [" << file << "," << line << "," << ShortFunctionName(function) << "] "
        << GetIndent() << "Memory, used/total: " << used << " bytes"
        << "/" << state.totalPhys << " bytes, " << StrUtils::FloatToString(share, 2) << "% used, "
        << (change >= 0 ? "+" : "") << change << " bytes" << std::endl;
    previousState = state;
}

void LogMemoryStatus(const char* title, unsigned flags) {
    MEMORYSTATUS status = ReadStatus();
    unsigned long divisor = 1;
    const char* unit = "bytes";
    if (flags & MemoryReportMB) {
        divisor = 0x100000;
        unit = "MB";
    } else if (flags & MemoryReportKB) {
        divisor = 1024;
        unit = "KB";
    }
    auto size = [divisor](SIZE_T bytes) { return Clip32(bytes) / divisor; };
    unsigned long used = size(status.dwTotalPhys - status.dwAvailPhys);
    if (!title) title = "";
    std::ostream& out = GetDebugStream();
    DefaultFormatting formatting(out);
    if (!(flags & MemoryReportBlock)) {
        out << "Memory(" << title << ") Physical, used/total: " << used << " " << unit << "/"
            << size(status.dwTotalPhys) << " " << unit << std::endl;
        return;
    }
    out << "-----------------Memory(" << title << ")---------------" << std::endl;
    out << size(status.dwTotalVirtual) << " total " << unit << " of virtual memory." << std::endl;
    out << size(status.dwAvailVirtual) << "  free " << unit << " of virtual memory." << std::endl;
    out << size(status.dwTotalPhys) << " total " << unit << " of physical memory." << std::endl;
    out << size(status.dwAvailPhys) << "  free " << unit << " of physical memory." << std::endl;
    out << used << "  used " << unit << " of physical memory." << std::endl;
    out << size(status.dwTotalPageFile) << " total " << unit << " of paging file." << std::endl;
    out << size(status.dwAvailPageFile) << "  free " << unit << " of paging file." << std::endl;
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

ScopedMemoryStatusSource::ScopedMemoryStatusSource(void (*source)(MEMORYSTATUS* status))
    : previous_(statusSource) {
    statusSource = source;
}
ScopedMemoryStatusSource::~ScopedMemoryStatusSource() { statusSource = previous_; }

}  // namespace LogManager
