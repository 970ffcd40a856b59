#include "logmanager/internal/RuntimeFailures.h"

#include <cstring>
#include <exception>
#include <typeinfo>

#include <cxxabi.h>

#include "Std/Platform.h"

#include "Std/internal/ProcessCopy.h"
#include "logmanager/internal/CrashWriter.h"
#include "logmanager/internal/SharedCrash.h"

namespace LogManager::internal {
namespace {

// The executable's crash handler, when this copy is not its own; found as the module loads (by its
// export, named where CrashReport.cpp defines it), so that a crash does not need the loader.
const SharedCrash* FindProcessCrash() {
    return static_cast<const SharedCrash*>(StdLib::internal::ExecutableTable(
        "Kelvarn2SharedCrash", StdLib::internal::HeaderFor<SharedCrash>(kSharedCrashVersion)));
}
const SharedCrash* const processCrash = FindProcessCrash();

// Text appended to a fixed buffer; false once it does not fit.
class Name {
public:
    Name(char* out, size_t size) : at_(out), end_(out + size) { *out = '\0'; }
    bool Put(const char* text, size_t length) {
        if (length >= static_cast<size_t>(end_ - at_)) return false;
        std::memcpy(at_, text, length);
        at_ += length;
        *at_ = '\0';
        return true;
    }
    bool Put(const char* text) { return Put(text, std::strlen(text)); }

private:
    char* at_;
    char* end_;
};

// "13runtime_error", then its ABI tags ("B5cxx11" as "[abi:cxx11]").
bool SourceName(const char*& p, Name& out, bool tags = true) {
    if (*p < '0' || *p > '9') return false;
    size_t length = 0;
    while (*p >= '0' && *p <= '9') {
        length = length * 10 + static_cast<size_t>(*p++ - '0');
        if (length > 1024) return false;
    }
    if (::strnlen(p, length) < length || !out.Put(p, length)) return false;
    p += length;
    while (tags && *p == 'B') {
        ++p;
        if (!out.Put("[abi:") || !SourceName(p, out, false) || !out.Put("]")) return false;
    }
    return true;
}

struct Builtin {
    char code;
    const char* name;
};
constexpr Builtin kBuiltins[] = {
    {'v', "void"},
    {'b', "bool"},
    {'c', "char"},
    {'a', "signed char"},
    {'h', "unsigned char"},
    {'s', "short"},
    {'t', "unsigned short"},
    {'i', "int"},
    {'j', "unsigned int"},
    {'l', "long"},
    {'m', "unsigned long"},
    {'x', "long long"},
    {'y', "unsigned long long"},
    {'f', "float"},
    {'d', "double"},
    {'e', "long double"},
    {'w', "wchar_t"},
};

bool Type(const char*& p, Name& out) {
    if (*p == 'P') return Type(++p, out) && out.Put("*");
    if (*p == 'K') return out.Put("const ") && Type(++p, out);
    if (p[0] == 'S' && p[1] == 't') {
        p += 2;
        return out.Put("std::") && SourceName(p, out);
    }
    if (*p == 'N') {
        ++p;
        for (bool first = true; *p != 'E'; first = false) {
            if (!first && !out.Put("::")) return false;
            if (first && p[0] == 'S' && p[1] == 't') {
                p += 2;
                if (!out.Put("std")) return false;
            } else if (!SourceName(p, out)) {
                return false;
            }
        }
        ++p;
        return true;
    }
    for (const Builtin& builtin : kBuiltins) {
        if (*p == builtin.code) {
            ++p;
            return out.Put(builtin.name);
        }
    }
    return SourceName(p, out);
}

// A text from the program kept on one line: a line break in it cannot start a line of the report.
void Blank(char* text) {
    for (char* c = text; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20) *c = ' ';
}

}  // namespace

void (*volatile ownFailureReport)(const char* reason) = nullptr;

void ReportRuntimeFailure(const char* reason) {
    if (processCrash)
        processCrash->reportFailure(reason);
    else if (auto report = ownFailureReport)
        report(reason);
}

bool DemangleTypeName(const char* mangled, char* out, size_t size) {
    Name name(out, size);
    const char* p = mangled;
    if (Type(p, name) && *p == '\0') return true;
    *out = '\0';
    return false;
}

void DescribeTermination(char* out, size_t size) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) {
        ::StringCchCopyA(out, size, "std::terminate");
        return;
    }
    char name[160];
    if (!DemangleTypeName(type->name(), name, sizeof(name)))
        ::StringCchCopyA(name, sizeof(name), type->name());
    // Thrown again to be caught by its type, as the runtime's own handler reads it: the same
    // object, which a rethrow does not copy.
    const char* what = nullptr;
    try {
        throw;
    } catch (const std::exception& exception) {
        what = exception.what();
    } catch (...) {
    }
    if (what)
        ::StringCchPrintfA(out, size, "uncaught exception %s \"%s\"", name, what);
    else
        ::StringCchPrintfA(out, size, "uncaught exception %s", name);
    Blank(out);
}

void OnTerminate() {
    char reason[kCrashReasonSize];
    DescribeTermination(reason, sizeof(reason));
    ReportRuntimeFailure(reason);
    __gnu_cxx::__verbose_terminate_handler();
}

}  // namespace LogManager::internal

// Named by the library's link options, so that every module built with it links this file and its
// C++ runtime calls OnTerminate from the module's load on.
extern "C" const bool Kelvarn2TerminateHandler =
    (std::set_terminate(&LogManager::internal::OnTerminate), true);
