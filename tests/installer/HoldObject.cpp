// Holds a named kernel object as another program would: "mutex NAME" owns a mutex of that name,
// "event NAME" makes an event of it (a mutex of the same name then cannot be made). Prints "held"
// and keeps it until its standard input ends.
#include <cstdio>
#include <cwchar>

#include "Std/Scoped.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    Scoped::KernelHandle object(std::wcscmp(argv[1], L"event") == 0
                                    ? ::CreateEventW(nullptr, TRUE, FALSE, argv[2])
                                    : ::CreateMutexW(nullptr, TRUE, argv[2]));
    if (!object || ::GetLastError() == ERROR_ALREADY_EXISTS) {
        std::printf("cannot make it: %lu\n", ::GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof(line), stdin)) {
    }
    return 0;
}
