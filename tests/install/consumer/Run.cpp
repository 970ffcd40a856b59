// Loads the game module and calls its App_Run as the launcher does; exits with its result.
#include <cstdio>

#include "launcher/AppRun.h"

int main() {
    HMODULE game = ::LoadLibraryA(CONSUMER_GAME);
    if (!game) {
        std::printf("%s does not load: %lu\n", CONSUMER_GAME, ::GetLastError());
        return 2;
    }
    auto run = GetProcAs<AppRunFunction*>(game, "App_Run");
    if (!run) {
        std::printf("%s exports no App_Run\n", CONSUMER_GAME);
        return 3;
    }
    int result = run(game, "");
    std::printf("App_Run returned %d\n", result);
    ::FreeLibrary(game);
    return result;
}
