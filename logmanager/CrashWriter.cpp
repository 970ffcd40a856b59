#include "logmanager/internal/CrashWriter.h"

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <cwchar>

#include "Std/Scoped.h"
#include "Std/internal/FolderChain.h"
#include "Std/internal/ModuleImage.h"
#include "logmanager/MessageBox.h"
#include "logmanager/internal/LogAppends.h"
#include "logmanager/internal/ModuleFileName.h"

namespace LogManager::internal {
namespace {

constexpr size_t kLogTail = 3072;
constexpr ULONG32 kDumpSignature = 0x504D444D;  // "MDMP"

// Appends to a fixed buffer, cutting what does not fit.
class Text {
public:
    Text(char* buffer, size_t size) : end_(buffer), left_(size) { *buffer = '\0'; }
    void Add(const char* format, ...) {
        va_list args;
        va_start(args, format);
        ::StringCchVPrintfExA(end_, left_, &end_, &left_, STRSAFE_IGNORE_NULLS, format, args);
        va_end(args);
    }

private:
    char* end_;
    size_t left_;
};

const char* NameOf(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
            return "access violation";
        case EXCEPTION_STACK_OVERFLOW:
            return "stack overflow";
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            return "integer division by zero";
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            return "illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION:
            return "privileged instruction";
        case EXCEPTION_IN_PAGE_ERROR:
            return "in-page error";
        case EXCEPTION_BREAKPOINT:
            return "breakpoint";
        case 0xC0000409:
            return "stack buffer overrun";
        default:
            return "exception";
    }
}

const wchar_t* FileNameOf(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* c = path; *c; ++c)
        if (*c == L'\\' || *c == L'/') name = c + 1;
    return name;
}

bool EndsWith(const wchar_t* text, const wchar_t* end) {
    size_t length = std::wcslen(text), endLength = std::wcslen(end);
    return length >= endLength && ::lstrcmpiW(text + length - endLength, end) == 0;
}

// "Game.dll+0x1a2b", or the bare address outside every module. The module's name is read from
// outside the loader (the process's module list, as a debugger reads it), whose lock the crashed
// thread may hold.
const ModuleFileNameFunction moduleFileName = ChooseModuleFileName();
// A module's file name in the code page, which takes up to two bytes a character, and the place
// after it, "+0x" and 16 digits.
constexpr size_t kModuleNameSize = kCrashNameChars * 2;
constexpr size_t kPlaceSize = kModuleNameSize + 32;

void DescribeAddress(CrashBlock& block, HANDLE process, char* out, size_t size) {
    auto address = reinterpret_cast<const void*>(static_cast<uintptr_t>(block.address));
    const void* image = StdLib::internal::ImageHolding(address, process).base;
    if (image && moduleFileName(process, static_cast<HMODULE>(const_cast<void*>(image)),
                                block.scratch, kCrashPathChars)) {
        char name[kModuleNameSize] = "";
        ::WideCharToMultiByte(CP_ACP, 0, FileNameOf(block.scratch), -1, name, sizeof(name), nullptr,
                              nullptr);
        auto offset = block.address - reinterpret_cast<uintptr_t>(image);
        ::StringCchPrintfA(out, size, "%s+0x%llx", name, offset);
        return;
    }
    ::StringCchPrintfA(out, size, "0x%llx", block.address);
}

// "Crash report: access violation, exception 0xC0000005 at Game.dll+0x14bf in thread 900"
void FormatHead(CrashBlock& block, HANDLE process) {
    char where[kPlaceSize];
    DescribeAddress(block, process, where, sizeof(where));
    ::StringCchPrintfA(
        block.line, kCrashLineSize, "Crash report: %s, exception 0x%08lX at %s in thread %lu",
        block.reason[0] ? block.reason : NameOf(block.code), static_cast<unsigned long>(block.code),
        where, static_cast<unsigned long>(block.threadId));
}

// Completes the head with the dump's name, or why there is none.
void FormatTail(CrashBlock& block) {
    size_t length = std::strlen(block.line);
    Text line(block.line + length, kCrashLineSize - length);
    if (block.dumpWriter != DumpWriter::Nobody)
        line.Add(", dump %ls\r\n", FileNameOf(block.dumpPath));
    else
        line.Add(", dump not written: %s\r\n", block.failure[0] ? block.failure : "no report");
}

bool WriteAll(HANDLE file, const char* data, size_t size) {
    DWORD written = 0;
    return ::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

// A temporary file for the dump under the first free name, its text's name claimed first: a
// second report of the same process id within the same second (of this process, or of another
// player's on the same folder) gets a number of its own.
Scoped::FileHandle CreateDumpFile(CrashBlock& block, DWORD processId) {
    const SYSTEMTIME& t = block.time;
    for (int attempt = 1; attempt <= 10; ++attempt) {
        wchar_t number[8] = L"";
        if (attempt > 1) ::StringCchPrintfW(number, 8, L"-%d", attempt);
        if (FAILED(::StringCchPrintfW(block.dumpPath, kCrashPathChars,
                                      L"%ls\\%ls-%04u%02u%02u-%02u%02u%02u-%lu%ls.dmp",
                                      block.folder, block.program, t.wYear, t.wMonth, t.wDay,
                                      t.wHour, t.wMinute, t.wSecond, processId, number)))
            break;
        size_t stem = std::wcslen(block.dumpPath) - 4;
        ::StringCchCopyW(block.textPath, kCrashPathChars, block.dumpPath);
        ::StringCchCopyW(block.textPath + stem, kCrashPathChars - stem, L".txt");
        if (::GetFileAttributesW(block.dumpPath) != INVALID_FILE_ATTRIBUTES) continue;
        Scoped::FileHandle text(::CreateFileW(block.textPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!text && ::GetLastError() == ERROR_FILE_EXISTS) continue;
        text.Reset();
        ::StringCchPrintfW(block.scratch, kCrashScratchChars, L"%ls.tmp", block.dumpPath);
        Scoped::FileHandle file(::CreateFileW(block.scratch, GENERIC_READ | GENERIC_WRITE, 0,
                                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file && ::GetLastError() == ERROR_FILE_EXISTS) {
            ::DeleteFileW(block.textPath);
            continue;
        }
        if (!file)
            ::StringCchPrintfA(block.failure, sizeof(block.failure),
                               "the file could not be created (error %lu)", ::GetLastError());
        return file;
    }
    ::StringCchCopyA(block.failure, sizeof(block.failure), "no free name");
    block.dumpPath[0] = block.textPath[0] = L'\0';
    return Scoped::FileHandle();
}

// The last lines of the error log, from the first whole line on.
void AddLogTail(CrashBlock& block, Text& text) {
    Scoped::FileHandle log(::CreateFileW(block.errorLog, GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    if (!log || !::GetFileSizeEx(log.Get(), &size)) {
        text.Add("(no error log)\r\n");
        return;
    }
    char tail[kLogTail + 1];
    LARGE_INTEGER from = {};
    from.QuadPart = size.QuadPart > static_cast<LONGLONG>(kLogTail) ? size.QuadPart - kLogTail : 0;
    DWORD read = 0;
    ::SetFilePointerEx(log.Get(), from, nullptr, FILE_BEGIN);
    if (!::ReadFile(log.Get(), tail, kLogTail, &read, nullptr)) read = 0;
    tail[read] = '\0';
    const char* start = tail;
    if (from.QuadPart > 0) {
        const char* newline = std::strchr(tail, '\n');
        start = newline ? newline + 1 : tail + read;
    }
    text.Add("%s", start);
}

void WriteText(CrashBlock& block) {
    Text text(block.text, kCrashTextSize);
    text.Add("%s\r\n%s%s", block.line, block.context, block.annotations);
    text.Add("Version: %s\r\nCommand line: %s\r\nLast lines of the error log:\r\n", block.version,
             block.commandLine);
    AddLogTail(block, text);
    Scoped::FileHandle file(::CreateFileW(block.textPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    block.textWritten =
        file && WriteAll(file.Get(), block.text, std::strlen(block.text)) ? TRUE : FALSE;
}

bool ReadAt(HANDLE file, ULONGLONG at, void* data, DWORD size) {
    LARGE_INTEGER position = {};
    position.QuadPart = static_cast<LONGLONG>(at);
    DWORD read = 0;
    return ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) &&
           ::ReadFile(file, data, size, &read, nullptr) && read == size;
}

// Whole: the header, the stream directory and every stream it names lie inside the file, and
// the exception stream is among them. A full disk leaves a dump cut anywhere.
bool CheckDump(CrashBlock& block, HANDLE file) {
    LARGE_INTEGER size = {};
    MINIDUMP_HEADER header = {};
    if (!::GetFileSizeEx(file, &size) || !ReadAt(file, 0, &header, sizeof(header)) ||
        header.Signature != kDumpSignature) {
        ::StringCchPrintfA(block.failure, sizeof(block.failure),
                           "the dump has no header (%lld bytes)", size.QuadPart);
        return false;
    }
    auto inside = [&size](unsigned long long offset, unsigned long long length) {
        return offset + length <= static_cast<unsigned long long>(size.QuadPart);
    };
    bool whole =
        inside(header.StreamDirectoryRva, static_cast<unsigned long long>(header.NumberOfStreams) *
                                              sizeof(MINIDUMP_DIRECTORY));
    bool exception = false;
    for (ULONG i = 0; whole && i < header.NumberOfStreams; ++i) {
        MINIDUMP_DIRECTORY entry = {};
        whole =
            ReadAt(file, header.StreamDirectoryRva + i * sizeof(entry), &entry, sizeof(entry)) &&
            inside(entry.Location.Rva, entry.Location.DataSize);
        exception = exception || entry.StreamType == ExceptionStream;
    }
    if (!whole) {
        ::StringCchPrintfA(block.failure, sizeof(block.failure),
                           "the dump is incomplete (%lld bytes)", size.QuadPart);
        return false;
    }
    if (!exception) {
        ::StringCchCopyA(block.failure, sizeof(block.failure), "the dump has no exception stream");
        return false;
    }
    return true;
}

// What a dump cut short says of itself (no header, cut streams) is the full disk's doing when the
// folder has no room left: the failure names that cause.
void SayIfTheDiskIsFull(CrashBlock& block) {
    constexpr unsigned long long kNoRoom = 64 * 1024;
    ULARGE_INTEGER free = {};
    ::StringCchPrintfW(block.scratch, kCrashScratchChars, L"%ls\\", block.folder);
    if (::GetDiskFreeSpaceExW(block.scratch, &free, nullptr, nullptr) && free.QuadPart < kNoRoom)
        ::StringCchPrintfA(block.failure, sizeof(block.failure),
                           "the disk is full (%llu bytes free)", free.QuadPart);
}

// A 64-bit stack is walked with the unwind data of the functions on it: the UNWIND_INFO that each
// entry of a module's exception directory names. The dump carries it for every module it lists,
// read from the process in a few large pieces a module. dbghelp is left to know none of the
// modules: Wine's reads the unwind data of those it knows one function at a time, one round trip
// to the Wine server each, seconds for the thirty thousand functions of a 64-bit game.
struct FunctionEntry {
    DWORD begin;
    DWORD end;
    DWORD unwind;  // odd: the entry is chained to another one
};
// An UNWIND_INFO at most: its head, 255 codes padded to an even count, then a handler's address or
// the function entry it is chained to.
constexpr ULONGLONG kUnwindInfoMost = 4 + 2 * 256 + sizeof(FunctionEntry);
// The loader's limit.
constexpr WORD kSectionsMost = 96;
constexpr size_t kUnwindRangesMost = 1024;
// The file's layout, which the structures must match.
static_assert(sizeof(FunctionEntry) == 12 && sizeof(MINIDUMP_MODULE) == 108 &&
              sizeof(MINIDUMP_MEMORY_DESCRIPTOR) == 16 && sizeof(MINIDUMP_DIRECTORY) == 12);
// A dump's offsets are 32-bit.
constexpr ULONGLONG kDumpSizeMost = 0xFFFFFFFF;

// The ranges' room: the crash path allocates nothing.
MINIDUMP_MEMORY_DESCRIPTOR unwindRanges[kUnwindRangesMost];
FunctionEntry functionPiece[1024];
IMAGE_SECTION_HEADER sections[kSectionsMost];
struct Span {
    ULONGLONG first;  // offsets in the module
    ULONGLONG last;
};
Span spans[kSectionsMost];
char memoryPiece[64 * 1024];

bool WriteAt(HANDLE file, ULONGLONG at, const void* data, DWORD size) {
    LARGE_INTEGER position = {};
    position.QuadPart = static_cast<LONGLONG>(at);
    return at + size <= kDumpSizeMost && ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) &&
           WriteAll(file, static_cast<const char*>(data), size);
}

bool ReadFromProcess(HANDLE process, ULONGLONG address, void* data, size_t size) {
    SIZE_T read = 0;
    return ::ReadProcessMemory(process,
                               reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), data,
                               size, &read) &&
           read == size;
}

// The ranges copied so far to the end of the dump.
struct UnwindCopy {
    HANDLE file;
    HANDLE process;
    ULONGLONG end;  // of the file
    size_t count;
    bool failed;  // the file took no more: the dump keeps the memory list it has
};

// Copies [address, address + size) of the process to the end of the dump as one range; what
// cannot be read ends the range.
void CopyRange(UnwindCopy& copy, ULONGLONG address, ULONGLONG size) {
    if (copy.failed || copy.count == kUnwindRangesMost) return;
    ULONGLONG copied = 0;
    while (copied < size) {
        auto piece = static_cast<DWORD>(size - copied < sizeof(memoryPiece) ? size - copied
                                                                            : sizeof(memoryPiece));
        if (!ReadFromProcess(copy.process, address + copied, memoryPiece, piece)) break;
        if (!WriteAt(copy.file, copy.end + copied, memoryPiece, piece)) {
            copy.failed = true;
            return;
        }
        copied += piece;
    }
    if (copied == 0) return;
    MINIDUMP_MEMORY_DESCRIPTOR& range = unwindRanges[copy.count++];
    range.StartOfMemoryRange = address;
    range.Memory.DataSize = static_cast<ULONG32>(copied);
    range.Memory.Rva = static_cast<RVA>(copy.end);
    copy.end += copied;
}

// The unwind data of the module at `base`: for each section that holds some, one range from its
// first UNWIND_INFO to past its last. The module's headers and exception directory are the
// process's memory: every offset is kept inside the module.
void CopyModuleUnwindData(UnwindCopy& copy, ULONGLONG base, ULONGLONG size) {
    IMAGE_DOS_HEADER dos = {};
    IMAGE_NT_HEADERS64 nt = {};
    if (!ReadFromProcess(copy.process, base, &dos, sizeof(dos)) ||
        dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0 ||
        static_cast<ULONGLONG>(dos.e_lfanew) + sizeof(nt) > size ||
        !ReadFromProcess(copy.process, base + dos.e_lfanew, &nt, sizeof(nt)) ||
        nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
        nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXCEPTION)
        return;
    const IMAGE_DATA_DIRECTORY& table =
        nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION];
    WORD sectionCount = nt.FileHeader.NumberOfSections < kSectionsMost
                            ? nt.FileHeader.NumberOfSections
                            : kSectionsMost;
    ULONGLONG sectionsAt = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                           nt.FileHeader.SizeOfOptionalHeader;
    if (sectionCount == 0 || static_cast<ULONGLONG>(table.VirtualAddress) + table.Size > size ||
        sectionsAt + sectionCount * sizeof(IMAGE_SECTION_HEADER) > size ||
        !ReadFromProcess(copy.process, base + sectionsAt, sections,
                         sectionCount * sizeof(IMAGE_SECTION_HEADER)))
        return;
    for (WORD s = 0; s < sectionCount; ++s) spans[s] = {0, 0};
    size_t entries = table.Size / sizeof(FunctionEntry);
    WORD section = 0;  // where the last entry's data lay: the next one's mostly does too
    for (size_t done = 0; done < entries;) {
        size_t count =
            entries - done < ARRAYSIZE(functionPiece) ? entries - done : ARRAYSIZE(functionPiece);
        if (!ReadFromProcess(copy.process,
                             base + table.VirtualAddress + done * sizeof(FunctionEntry),
                             functionPiece, count * sizeof(FunctionEntry)))
            break;
        for (size_t i = 0; i < count; ++i) {
            ULONGLONG unwind = functionPiece[i].unwind;
            auto inside = [&](WORD s) {
                return unwind >= sections[s].VirtualAddress &&
                       unwind < static_cast<ULONGLONG>(sections[s].VirtualAddress) +
                                    sections[s].Misc.VirtualSize;
            };
            if (unwind & 1) continue;
            if (!inside(section)) {
                section = 0;
                while (section < sectionCount && !inside(section)) ++section;
                if (section == sectionCount) {
                    section = 0;
                    continue;
                }
            }
            ULONGLONG sectionEnd = static_cast<ULONGLONG>(sections[section].VirtualAddress) +
                                   sections[section].Misc.VirtualSize;
            ULONGLONG end = unwind + kUnwindInfoMost;
            end = end < sectionEnd ? end : sectionEnd;
            end = end < size ? end : size;
            Span& span = spans[section];
            if (span.first == span.last) {
                span = {unwind, end};
            } else {
                span.first = unwind < span.first ? unwind : span.first;
                span.last = end > span.last ? end : span.last;
            }
        }
        done += count;
    }
    for (WORD s = 0; s < sectionCount; ++s)
        if (spans[s].first < spans[s].last)
            CopyRange(copy, base + spans[s].first, spans[s].last - spans[s].first);
}

// Adds the unwind data of every module the dump lists to its memory list. The list is written
// anew after the data, and the stream directory names it only once it is whole: a write that
// fails leaves the dump as dbghelp wrote it.
void AddUnwindData(HANDLE file, HANDLE process) {
    MINIDUMP_HEADER header = {};
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(file, &size) || !ReadAt(file, 0, &header, sizeof(header)) ||
        header.Signature != kDumpSignature)
        return;
    // The memory list's entry, else an unused one; and the module list.
    ULONG memorySlot = header.NumberOfStreams, unusedSlot = header.NumberOfStreams;
    MINIDUMP_DIRECTORY memory = {}, modules = {};
    for (ULONG i = 0; i < header.NumberOfStreams; ++i) {
        MINIDUMP_DIRECTORY entry = {};
        if (!ReadAt(file, header.StreamDirectoryRva + i * sizeof(entry), &entry, sizeof(entry)))
            return;
        if (entry.StreamType == MemoryListStream && memorySlot == header.NumberOfStreams) {
            memorySlot = i;
            memory = entry;
        } else if (entry.StreamType == UnusedStream && unusedSlot == header.NumberOfStreams) {
            unusedSlot = i;
        } else if (entry.StreamType == ModuleListStream) {
            modules = entry;
        }
    }
    ULONG slot = memorySlot < header.NumberOfStreams ? memorySlot : unusedSlot;
    ULONG32 moduleCount = 0, kept = 0;
    if (slot == header.NumberOfStreams || !modules.Location.Rva ||
        !ReadAt(file, modules.Location.Rva, &moduleCount, sizeof(moduleCount)) ||
        (memorySlot == slot && !ReadAt(file, memory.Location.Rva, &kept, sizeof(kept))))
        return;

    UnwindCopy copy = {file, process, static_cast<ULONGLONG>(size.QuadPart), 0, false};
    for (ULONG32 i = 0; i < moduleCount; ++i) {
        MINIDUMP_MODULE module = {};
        if (!ReadAt(file, modules.Location.Rva + sizeof(moduleCount) + i * sizeof(module), &module,
                    sizeof(module)))
            return;
        CopyModuleUnwindData(copy, module.BaseOfImage, module.SizeOfImage);
    }
    if (copy.failed || copy.count == 0) return;

    // The new list: the ranges dbghelp wrote, then these.
    ULONGLONG list = copy.end;
    auto total = static_cast<ULONG32>(kept + copy.count);
    if (!WriteAt(file, list, &total, sizeof(total))) return;
    ULONGLONG at = list + sizeof(total);
    for (ULONG32 done = 0; done < kept;) {
        ULONG32 count = kept - done < sizeof(memoryPiece) / sizeof(MINIDUMP_MEMORY_DESCRIPTOR)
                            ? kept - done
                            : sizeof(memoryPiece) / sizeof(MINIDUMP_MEMORY_DESCRIPTOR);
        DWORD bytes = count * sizeof(MINIDUMP_MEMORY_DESCRIPTOR);
        if (!ReadAt(file,
                    memory.Location.Rva + sizeof(kept) + done * sizeof(MINIDUMP_MEMORY_DESCRIPTOR),
                    memoryPiece, bytes) ||
            !WriteAt(file, at, memoryPiece, bytes))
            return;
        at += bytes;
        done += count;
    }
    if (!WriteAt(file, at, unwindRanges, static_cast<DWORD>(copy.count * sizeof(unwindRanges[0]))))
        return;
    MINIDUMP_DIRECTORY entry = {
        MemoryListStream,
        {static_cast<ULONG32>(sizeof(total) + total * sizeof(MINIDUMP_MEMORY_DESCRIPTOR)),
         static_cast<RVA>(list)}};
    WriteAt(file, header.StreamDirectoryRva + slot * sizeof(entry), &entry, sizeof(entry));
}

bool WriteDump(CrashBlock& block, HANDLE file, HANDLE process, DWORD processId, DumpWriter writer,
               MiniDumpWriteDumpFunction* writeDump) {
    // The comment: the context line and the annotations, as the text has them.
    Text comment(block.text, kCrashTextSize);
    comment.Add("%s%s", block.context, block.annotations);
    MINIDUMP_USER_STREAM stream = {CommentStreamA, static_cast<ULONG>(std::strlen(block.text)),
                                   block.text};
    MINIDUMP_USER_STREAM_INFORMATION streams = {block.text[0] ? 1UL : 0UL, &stream};
    MINIDUMP_EXCEPTION_INFORMATION exception = {
        block.threadId,
        reinterpret_cast<PEXCEPTION_POINTERS>(static_cast<uintptr_t>(block.pointers)),
        writer == DumpWriter::Watcher ? TRUE : FALSE};
    auto type = static_cast<MINIDUMP_TYPE>(
        block.fullMemory ? MiniDumpWithFullMemory | MiniDumpWithThreadInfo |
                               MiniDumpWithHandleData | MiniDumpWithUnloadedModules
                         : MiniDumpWithThreadInfo | MiniDumpWithUnloadedModules);
    if (!writeDump(process, processId, file, type, &exception, &streams, nullptr)) {
        ::StringCchPrintfA(block.failure, sizeof(block.failure),
                           "MiniDumpWriteDump failed (error 0x%08lX)", ::GetLastError());
        SayIfTheDiskIsFull(block);
        return false;
    }
    // A dump of all memory holds the unwind data already.
    if (!block.fullMemory) AddUnwindData(file, process);
    if (CheckDump(block, file)) return true;
    SayIfTheDiskIsFull(block);
    return false;
}

unsigned long long Ticks(const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

template <typename Each>
void ForEachReportFile(CrashBlock& block, Each each) {
    if (FAILED(::StringCchPrintfW(block.scratch, kCrashScratchChars, L"%ls\\%ls-*", block.folder,
                                  block.program)))
        return;
    WIN32_FIND_DATAW found;
    Scoped::FindHandle search(::FindFirstFileW(block.scratch, &found));
    if (!search) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            std::wcslen(found.cFileName) < kCrashFileNameChars)
            each(found);
    } while (::FindNextFileW(search.Get(), &found));
}

void DeleteInFolder(CrashBlock& block, const wchar_t* name) {
    if (SUCCEEDED(
            ::StringCchPrintfW(block.scratch, kCrashScratchChars, L"%ls\\%ls", block.folder, name)))
        ::DeleteFileW(block.scratch);
}

// "<program>-<digits and dashes>.dmp.tmp": a name only a report makes.
bool IsReportTemporary(const CrashBlock& block, const wchar_t* name) {
    size_t program = std::wcslen(block.program), length = std::wcslen(name);
    if (length <= program + 9 || !EndsWith(name, L".dmp.tmp")) return false;
    for (size_t at = program + 1; at < length - 8; ++at)
        if (!(name[at] >= L'0' && name[at] <= L'9') && name[at] != L'-') return false;
    return true;
}

// A dump's temporary file that a report killed half-way left: deleted only under a name a report
// makes, once it is older than any report takes and when nothing has it open, since the report of
// another process (another player's game on this folder) may be writing it.
void DeleteLeftTemporary(CrashBlock& block, const WIN32_FIND_DATAW& found) {
    constexpr ULONGLONG kOldEnough = 10ull * 60 * 10000000;  // ten minutes, in 100 ns
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const wchar_t* name = found.cFileName;
    if (!IsReportTemporary(block, name) || Ticks(now) < Ticks(found.ftLastWriteTime) + kOldEnough ||
        FAILED(
            ::StringCchPrintfW(block.scratch, kCrashScratchChars, L"%ls\\%ls", block.folder, name)))
        return;
    Scoped::FileHandle left(::CreateFileW(block.scratch, DELETE, 0, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

// Keeps the newest dumps, each with its text; a text whose dump was not written stays while it is
// newer than the oldest dump kept. Temporary files of reports that never finished go.
void Trim(CrashBlock& block) {
    NewestCrashDumps newest(block.keep);
    ForEachReportFile(block, [&](const WIN32_FIND_DATAW& found) {
        if (EndsWith(found.cFileName, L".dmp"))
            newest.Add({Ticks(found.ftLastWriteTime), found.cFileName});
    });
    const CrashFileAge oldestKept = newest.OldestKept();
    ForEachReportFile(block, [&](const WIN32_FIND_DATAW& found) {
        const wchar_t* name = found.cFileName;
        const CrashFileAge file = {Ticks(found.ftLastWriteTime), name};
        if (EndsWith(name, L".tmp")) {
            DeleteLeftTemporary(block, found);
        } else if (oldestKept.name && EndsWith(name, L".dmp")) {
            if (IsOlder(file, oldestKept)) DeleteInFolder(block, name);
        } else if (oldestKept.name && EndsWith(name, L".txt")) {
            // Judged by its dump where there is one: the text is written before it.
            wchar_t dump[kCrashFileNameChars];
            ::StringCchCopyW(dump, kCrashFileNameChars, name);
            ::StringCchCopyW(dump + std::wcslen(dump) - 4, 5, L".dmp");
            WIN32_FILE_ATTRIBUTE_DATA data = {};
            bool hasDump = SUCCEEDED(::StringCchPrintfW(block.scratch, kCrashScratchChars,
                                                        L"%ls\\%ls", block.folder, dump)) &&
                           ::GetFileAttributesExW(block.scratch, GetFileExInfoStandard, &data);
            const CrashFileAge dumpAge = {Ticks(data.ftLastWriteTime), dump};
            if (IsTextTrimmed(file, hasDump ? &dumpAge : nullptr, oldestKept))
                DeleteInFolder(block, name);
        }
    });
}

}  // namespace

MiniDumpWriteDumpFunction* LoadSystemMiniDumpWriteDump(HANDLE process) {
    HMODULE dbghelp = StdLib::internal::LoadSystemLibrary(L"dbghelp.dll");
    if (!dbghelp) return nullptr;
    // Known to dbghelp without its modules: the dump call then neither meets the process first
    // (when Wine's dbghelp loads every module's symbols) nor reads each function's unwind data.
    auto initialize = GetProcAs<BOOL(WINAPI*)(HANDLE, PCWSTR, BOOL)>(dbghelp, "SymInitializeW");
    if (initialize) initialize(process, nullptr, FALSE);
    return GetProcAs<MiniDumpWriteDumpFunction*>(dbghelp, "MiniDumpWriteDump");
}

namespace {

// What NtCreateFile takes, as the platform documents it.
struct NtPath {
    USHORT length;
    USHORT maximumLength;
    const wchar_t* buffer;
};
struct NtObjectAttributes {
    ULONG length;
    HANDLE root;
    NtPath* name;
    ULONG attributes;
    void* securityDescriptor;
    void* securityQuality;
};
struct NtIoStatus {
    union {
        LONG status;
        void* pointer;
    };
    ULONG_PTR information;
};
constexpr ULONG kNtOpenIf = 3, kNtCreate = 2;
constexpr ULONG kNtDirectoryFile = 0x1, kNtNonDirectoryFile = 0x40, kNtSynchronousIo = 0x20;
constexpr ULONG kNtCaseInsensitive = 0x40;

// "\\?\C:\..." as the kernel names it, "\??\C:\...", in `out`; the first `length` characters.
bool ToNtPath(const wchar_t* path, size_t length, wchar_t* out, size_t size) {
    if (std::wcsncmp(path, L"\\\\?\\", 4) != 0 || length >= size) return false;
    std::wmemcpy(out, path, length);
    out[length] = L'\0';
    out[1] = L'?';
    out[2] = L'?';
    return true;
}

Scoped::FileHandle OpenBelowWin32(const CrashNoteFiles& files, const wchar_t* ntPath,
                                  ACCESS_MASK access, ULONG disposition, ULONG options) {
    size_t length = std::wcslen(ntPath);
    if (!files.create || length * 2 > 0xFFFC) return Scoped::FileHandle();
    NtPath name = {static_cast<USHORT>(length * 2), static_cast<USHORT>(length * 2), ntPath};
    NtObjectAttributes attributes = {sizeof(attributes), nullptr, &name,
                                     kNtCaseInsensitive, nullptr, nullptr};
    NtIoStatus status = {};
    HANDLE handle = nullptr;
    LONG result =
        files.create(&handle, access | SYNCHRONIZE, &attributes, &status, nullptr,
                     FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     disposition, options | kNtSynchronousIo, nullptr, 0);
    return Scoped::FileHandle(result >= 0 ? handle : INVALID_HANDLE_VALUE);
}

// Every folder of the chain, from the drive on.
void CreateFoldersBelowWin32(const CrashNoteFiles& files, const wchar_t* folder, wchar_t* scratch,
                             size_t size) {
    size_t length = std::wcslen(folder);
    for (size_t at = 7; at <= length; ++at) {
        if (at < length && folder[at] != L'\\') continue;
        if (ToNtPath(folder, at, scratch, size))
            OpenBelowWin32(files, scratch, FILE_LIST_DIRECTORY, kNtOpenIf, kNtDirectoryFile);
    }
}

}  // namespace

namespace {
volatile LONG appendsOutside = 0;
}  // namespace

void NoteAppendOutside() { ::InterlockedIncrement(&appendsOutside); }
long AppendsOutside() { return ::InterlockedCompareExchange(&appendsOutside, 0, 0); }

bool AppendToLog(const CrashNoteFiles& files, const wchar_t* log, const char* stamped) {
    wchar_t ntPath[kCrashPathChars], chain[kCrashPathChars];
    if (!ToNtPath(log, std::wcslen(log), ntPath, kCrashPathChars)) return false;
    size_t folder = static_cast<size_t>(FileNameOf(log) - log);
    if (folder > 0) {
        std::wmemcpy(chain, log, folder - 1);
        chain[folder - 1] = L'\0';
        CreateFoldersBelowWin32(files, chain, ntPath, kCrashPathChars);
        ToNtPath(log, std::wcslen(log), ntPath, kCrashPathChars);
    }
    Scoped::FileHandle file =
        OpenBelowWin32(files, ntPath, FILE_APPEND_DATA, kNtOpenIf, kNtNonDirectoryFile);
    NoteAppendOutside();
    bool written = file && WriteAll(file.Get(), stamped, std::strlen(stamped));
    NoteAppendOutside();
    return written;
}

bool AppendCrashLine(const CrashBlock& block, const CrashNoteFiles& files, const char* line,
                     unsigned long elapsed) {
    // The logs' stamp, "%.4f" of the seconds as a single-precision 0.001 makes them, in whole
    // numbers: the C runtime's formatting of a floating-point number takes its heap.
    auto tenThousandths = static_cast<unsigned long long>(
        static_cast<double>(elapsed) * static_cast<double>(0.001f) * 10000.0 + 0.5);
    char stamped[kCrashLineSize + 32];
    ::StringCchPrintfA(stamped, sizeof(stamped), "%llu.%04llu: %s", tenThousandths / 10000,
                       tenThousandths % 10000, line);
    bool logged = AppendToLog(files, block.errorLog, stamped);
    return AppendToLog(files, block.debugLog, stamped) || logged;
}

CrashNoteFiles LoadCrashNoteFiles() {
    CrashNoteFiles files;
    if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll"))
        files.create = GetProcAs<CrashNoteFiles::NtCreateFileFunction*>(ntdll, "NtCreateFile");
    return files;
}

bool WriteCrashNote(const CrashBlock& block, const CrashNoteFiles& files, DWORD processId,
                    const CrashNote& note, unsigned long elapsed) {
    static wchar_t scratch[kCrashScratchChars];
    char line[kCrashLineSize];
    ::StringCchPrintfA(line, sizeof(line),
                       "Crash report: %s, exception 0x%08lX at 0x%llx in thread %lu, dump not "
                       "written: %s\r\n",
                       note.reason ? note.reason : NameOf(note.code),
                       static_cast<unsigned long>(note.code), note.address,
                       static_cast<unsigned long>(note.threadId), note.failure);
    char text[1024 + sizeof(block.version) + sizeof(block.commandLine)];
    ::StringCchPrintfA(text, sizeof(text),
                       "Version: %s\r\nCommand line: %s\r\nDump: not written: %s\r\n",
                       block.version, block.commandLine, note.failure);
    bool logged = AppendCrashLine(block, files, line, elapsed);

    CreateFoldersBelowWin32(files, block.folder, scratch, ARRAYSIZE(scratch));
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    for (int attempt = 1; attempt <= 10; ++attempt) {
        wchar_t number[8] = L"";
        if (attempt > 1) ::StringCchPrintfW(number, 8, L"-%d", attempt);
        wchar_t name[kCrashScratchChars];
        if (FAILED(::StringCchPrintfW(name, ARRAYSIZE(name),
                                      L"%ls\\%ls-%04u%02u%02u-%02u%02u%02u-%lu%ls.txt",
                                      block.folder, block.program, t.wYear, t.wMonth, t.wDay,
                                      t.wHour, t.wMinute, t.wSecond, processId, number)) ||
            !ToNtPath(name, std::wcslen(name), scratch, ARRAYSIZE(scratch)))
            break;
        Scoped::FileHandle file =
            OpenBelowWin32(files, scratch, GENERIC_WRITE, kNtCreate, kNtNonDirectoryFile);
        if (!file) continue;
        WriteAll(file.Get(), line, std::strlen(line));
        WriteAll(file.Get(), text, std::strlen(text));
        const char* logLine = logged ? "Error log: the crash line was written\r\n"
                                     : "Error log: the crash line could not be written\r\n";
        WriteAll(file.Get(), logLine, std::strlen(logLine));
        break;
    }
    return logged;
}

void ShowCrashBox(CrashBlock& block, UINT flags) {
    if (block.kind != CrashKind::Crash || !block.showBox) return;
    const wchar_t* saved = block.dumpWriter != DumpWriter::Nobody ? block.dumpPath
                           : block.textWritten                    ? block.textPath
                                                                  : nullptr;
    if (saved)
        ::StringCchPrintfW(block.scratch, kCrashScratchChars, L"%ls\n\n%ls", block.boxText,
                           CrashDisplayPath(saved));
    else
        ::StringCchCopyW(block.scratch, kCrashScratchChars, block.boxTextUnsaved);
    ::InterlockedExchange(&block.boxShown, 1);
    ShowMessageBox(block.scratch, block.boxCaption, MB_OK | MB_ICONERROR | flags);
    ::InterlockedExchange(&block.boxShown, 0);
}

void FormatCrashLine(CrashBlock& block, HANDLE process) {
    FormatHead(block, process);
    FormatTail(block);
}

void WriteCrashFiles(CrashBlock& block, HANDLE process, DWORD processId, DumpWriter writer,
                     MiniDumpWriteDumpFunction* writeDump) {
    block.dumpWriter = DumpWriter::Nobody;
    block.textWritten = FALSE;
    block.failure[0] = '\0';
    block.dumpPath[0] = block.textPath[0] = L'\0';
    FormatHead(block, process);
    // Cut in a copy: the folder's text stays whole for a report written beside this one.
    ::StringCchCopyW(block.scratch, kCrashScratchChars, block.folder);
    FileUtils::internal::CreateFolderChainInPlace(block.scratch);
    Scoped::FileHandle file = CreateDumpFile(block, processId);
    bool created = file.IsValid();
    if (block.textPath[0]) WriteText(block);
    if (file && !writeDump)
        ::StringCchCopyA(block.failure, sizeof(block.failure), "dbghelp.dll is missing");
    bool whole =
        file && writeDump && WriteDump(block, file.Get(), process, processId, writer, writeDump);
    file.Reset();
    if (created) {
        ::StringCchPrintfW(block.scratch, kCrashScratchChars, L"%ls.tmp", block.dumpPath);
        if (whole && !::MoveFileExW(block.scratch, block.dumpPath, 0)) {
            ::StringCchPrintfA(block.failure, sizeof(block.failure),
                               "the dump could not be renamed (error %lu)", ::GetLastError());
            whole = false;
        }
        if (!whole) ::DeleteFileW(block.scratch);
    }
    block.dumpWriter = whole ? writer : DumpWriter::Nobody;
    FormatTail(block);
}

void FinishCrashFiles(CrashBlock& block) {
    if (block.textPath[0]) {
        Scoped::FileHandle file(::CreateFileW(block.textPath, FILE_APPEND_DATA, FILE_SHARE_READ,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                              nullptr));
        Text text(block.text, kCrashTextSize);
        if (block.dumpWriter != DumpWriter::Nobody)
            text.Add("Dump: %ls\r\n", FileNameOf(block.dumpPath));
        else
            text.Add("Dump: not written: %s\r\n", block.failure);
        text.Add(block.logged ? "Error log: the crash line was written\r\n"
                              : "Error log: the crash line could not be written (the log was "
                                "busy or not open)\r\n");
        if (file) WriteAll(file.Get(), block.text, std::strlen(block.text));
    }
    Trim(block);
}

}  // namespace LogManager::internal
