// What names a program as the crash handler's watcher: its version resource's internal and
// product names, and its file version, which must be this build's. The watcher's resource script
// (launcher/Kelvarn2Watcher.rc) takes the names from here; a program whose resource says anything
// else (another program under the watcher's name, or another release's watcher, which shares
// another block) is never started.
#pragma once

#define K2_WATCHER_INTERNAL_NAME "Kelvarn2Watcher"
#define K2_WATCHER_PRODUCT_NAME "Kelvarn 2"

#ifndef RC_INVOKED
namespace LogManager::internal {

// True when the file at `path` carries a version resource that names it as this build's watcher.
// Reads the resource with version.dll from the system folder, never a copy beside the game; not
// for crash time (it loads a library and allocates).
bool IsWatcherOfThisBuild(const wchar_t* path);

}  // namespace LogManager::internal
#endif
