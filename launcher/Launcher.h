// The launcher's start-up sequence and game-module host.
#pragma once

#include "Std/Platform.h"

constexpr int MaxGameModules = 32;

struct GameModule {
    HMODULE handle;
    char name[MAX_PATH];
};

// Base names of the game's modules, separated by spaces, in load order; ".dll" is appended.
extern const char* GameModuleList;
// Held from the instance lock until the process ends; never released or closed.
extern HANDLE InstanceMutex;

// LoadLibraryA, with the load-error box when it fails.
HMODULE LoadGameModule(const char* fileName);

// Loads the modules of GameModuleList into table, counting them; false when one failed to load
// (its box has been shown and the modules loaded before it stay loaded).
bool LoadGameModules(GameModule (&table)[MaxGameModules], int& count);

// The two machine probes that Wine cannot vary; the executable always passes SystemProbes.
struct StartUpProbes {
    BOOL(WINAPI* enumDisplaySettings)(LPCSTR device, DWORD mode, DEVMODEA* devMode);
    int(WINAPI* getSystemMetrics)(int index);
};
extern const StartUpProbes SystemProbes;

// The whole start-up: checks, access check, instance lock, modules, App_Run. Returns the exit code.
int RunStartUp(const StartUpProbes& probes);
