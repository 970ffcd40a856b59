# kelvarn2_add_game_module(<name> SOURCES <source>... [LIBRARIES <library>...])
# One of the five modules that Kelvarn2.exe loads (Game, pf, ps, mss, features): the DLL
# <name>.dll (no "lib" in front), linked with the library's Std and LogManager and with LIBRARIES,
# its compiler's runtime inside it, so that no libstdc++, libgcc or winpthread DLL has to sit
# beside it. The launcher calls App_Run of Game.dll only: a module named Game is checked after
# every link to export it, and the build fails when it does not.
set(_Kelvarn2_check_app_run "${CMAKE_CURRENT_LIST_DIR}/Kelvarn2CheckAppRun.cmake")

function(kelvarn2_add_game_module name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBRARIES")
    if(NOT ARG_SOURCES OR ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR
            "kelvarn2_add_game_module(${name} SOURCES <source>... [LIBRARIES <library>...])")
    endif()
    add_library(${name} SHARED ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".dll" IMPORT_PREFIX "")
    target_link_libraries(${name} PRIVATE Kelvarn2::Std Kelvarn2::LogManager ${ARG_LIBRARIES})
    if(name STREQUAL "Game")
        add_custom_command(TARGET ${name} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:${name}> -P ${_Kelvarn2_check_app_run}
            VERBATIM)
    endif()
endfunction()
