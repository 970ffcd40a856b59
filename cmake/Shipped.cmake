# What ships to a player, in the order the setup copies it: the launcher first, then the game's
# five modules, then the programs beside them. Everything else is made from this list: the setup's
# file list (Files.nsh, which installer/Definitions.nsh includes), the programs the package
# installs (cmake/Install.cmake) and what the tests expect to find. Each program is the target of
# its name; the modules are the demo's, or the studio's (installer/CMakeLists.txt).
set(K2_SHIPPED_FILES Kelvarn2.exe Game.dll pf.dll ps.dll mss.dll features.dll GameSetup.exe
    Kelvarn2Watcher.exe)
set(K2_SHIPPED_PROGRAMS ${K2_SHIPPED_FILES})
list(FILTER K2_SHIPPED_PROGRAMS INCLUDE REGEX "\\.exe$")
list(TRANSFORM K2_SHIPPED_PROGRAMS REPLACE "\\.exe$" "")
set(K2_GAME_MODULES ${K2_SHIPPED_FILES})
list(FILTER K2_GAME_MODULES INCLUDE REGEX "\\.dll$")
list(TRANSFORM K2_GAME_MODULES REPLACE "\\.dll$" "")
