# Installs the support library for game projects: headers, static libraries, a CMake package used
# as find_package(Kelvarn2) and kelvarn2_add_game_module(Game SOURCES ...) or
# target_link_libraries(game PRIVATE Kelvarn2::LogManager), the toolchain files and kelvarn2.pc.
# Both architectures install into one prefix: the 32-bit libraries and programs in lib/ and bin/,
# the 64-bit ones in lib/x64/ and bin/x64/; the package config picks by the consumer's pointer size.
# Two archives each: libk2_gameexplorer.a, then libk2_support.a, which Std, StdLibrary and
# LogManager name.
include(CMakePackageConfigHelpers)

if(K2_ARCH STREQUAL "x86")
    set(K2_ARCH_SUFFIX "")
else()
    set(K2_ARCH_SUFFIX "/${K2_ARCH}")
endif()

set(K2_LIBRARY_TARGETS k2_support k2_std k2_stdlibrary k2_logmanager k2_gameexplorer)
# The headers are C++17: a game on an older standard is raised to it, one on a newer keeps its own.
# Every target of the package links one of the two archives.
target_compile_features(k2_support PUBLIC cxx_std_17)
target_compile_features(k2_gameexplorer PUBLIC cxx_std_17)
install(TARGETS ${K2_LIBRARY_TARGETS} EXPORT Kelvarn2Targets
    ARCHIVE DESTINATION lib${K2_ARCH_SUFFIX})
# The public headers, by name, and the declaration of App_Run that every game module exports:
# what lies in an internal/ folder is the library's own and is never installed, and no public
# header includes it (the install test checks both).
set(K2_PUBLIC_HEADERS
    Std/Conversion.h Std/Directories.h Std/FileInfo.h Std/FileSearch.h Std/FileUtils.h
    Std/Format.h Std/ModulePaths.h Std/PathChars.h Std/PathText.h Std/Platform.h
    Std/PrintfFormat.h Std/Scoped.h Std/WindowsVersion.h
    Std/StrUtils.h
    stdlibrary/std/GrowCharBuffer.h
    logmanager/Assert.h logmanager/Clock.h logmanager/CrashReport.h logmanager/FileOutput.h
    logmanager/Indent.h logmanager/LogFileNames.h logmanager/LogManager.h logmanager/LogOutput.h
    logmanager/MemoryGuard.h logmanager/MemoryReport.h logmanager/MessageBox.h logmanager/Timer.h
    gameexplorer/GameAccess.h gameexplorer/GameExplorer.h gameexplorer/GameExplorerInterface.h
    gameexplorer/GameInstances.h gameexplorer/GameLookup.h gameexplorer/GameRegistration.h
    gameexplorer/GameTasks.h gameexplorer/GuidText.h gameexplorer/TaskName.h
    launcher/AppRun.h)
foreach(header ${K2_PUBLIC_HEADERS})
    get_filename_component(folder ${header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION include/${folder})
endforeach()
# The programs, each with its debug file beside it: bin/ is then a symbols folder of the launcher
# too, from which the package's crash report reader names the launcher's frames of a player's dump.
foreach(program ${K2_SHIPPED_PROGRAMS})
    install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION bin${K2_ARCH_SUFFIX})
    install(FILES ${K2_SYMBOLS_DIR}/$<TARGET_FILE_NAME:${program}>.debug
        DESTINATION bin${K2_ARCH_SUFFIX})
endforeach()
# The reader of the dumps, one for both architectures; it runs on the studio's Linux machine and
# imports the modules beside it.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/crash_report.py DESTINATION bin
    RENAME kelvarn2-crash-report)
install(FILES ${PROJECT_SOURCE_DIR}/tools/binary_layout.py ${PROJECT_SOURCE_DIR}/tools/pe_file.py
    DESTINATION bin)

install(EXPORT Kelvarn2Targets NAMESPACE Kelvarn2:: DESTINATION lib/cmake/Kelvarn2
    FILE Kelvarn2Targets-${K2_ARCH}.cmake)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/Kelvarn2Config.cmake.in
    ${CMAKE_BINARY_DIR}/Kelvarn2Config.cmake INSTALL_DESTINATION lib/cmake/Kelvarn2)
# Either build writes the same version file: it must not refuse the other pointer size.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/Kelvarn2ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/Kelvarn2Config.cmake ${CMAKE_BINARY_DIR}/Kelvarn2ConfigVersion.cmake
    DESTINATION lib/cmake/Kelvarn2)

# What a game project builds with beside the package: kelvarn2_add_game_module and the check it
# runs, and the toolchain files of this architecture, gcc's and clang's, that the library is built
# and tested with.
if(K2_ARCH STREQUAL "x86")
    set(K2_TOOLCHAIN_FILES mingw-i686.cmake clang-i686.cmake)
else()
    set(K2_TOOLCHAIN_FILES mingw-x86_64.cmake clang-x86_64.cmake)
endif()
list(TRANSFORM K2_TOOLCHAIN_FILES PREPEND ${PROJECT_SOURCE_DIR}/cmake/)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/Kelvarn2GameModule.cmake
    ${PROJECT_SOURCE_DIR}/cmake/Kelvarn2CheckAppRun.cmake ${K2_TOOLCHAIN_FILES}
    ${PROJECT_SOURCE_DIR}/cmake/clang-mingw.cmake
    DESTINATION lib/cmake/Kelvarn2)

# kelvarn2.pc, one per architecture beside its archives, for a build without CMake: the archives
# in the order they need each other, then the system libraries the targets name, and the
# compiler's runtime as the targets link it. Paths are relative to the file, so that a staged or
# moved package holds.
set(K2_PC_LIBRARIES "")
foreach(target k2_gameexplorer k2_support)
    get_target_property(libraries ${target} INTERFACE_LINK_LIBRARIES)
    foreach(library ${libraries})
        # Names given from another folder's CMakeLists come between "::@" scope markers.
        if(NOT TARGET ${library} AND NOT library MATCHES "^::@")
            list(APPEND K2_PC_LIBRARIES -l${library})
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES K2_PC_LIBRARIES)
list(JOIN K2_PC_LIBRARIES " " K2_PC_LIBRARIES)
list(JOIN K2_STATIC_RUNTIME " " K2_PC_RUNTIME)
if(K2_ARCH STREQUAL "x86")
    set(K2_PC_PREFIX "\${pcfiledir}/../..")
else()
    set(K2_PC_PREFIX "\${pcfiledir}/../../..")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kelvarn2.pc CONTENT [[
prefix=@K2_PC_PREFIX@
includedir=${prefix}/include
libdir=${prefix}/lib@K2_ARCH_SUFFIX@

Name: Kelvarn2
Description: Kelvarn 2's support library for game modules (@K2_ARCH@)
Version: @PROJECT_VERSION@
Cflags: -I${includedir}
Libs: -L${libdir} -lk2_gameexplorer -lk2_support @K2_PC_LIBRARIES@ @K2_PC_RUNTIME@
]] @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kelvarn2.pc DESTINATION lib${K2_ARCH_SUFFIX}/pkgconfig)

# What `make install` builds: what the package holds, nothing of the tests.
add_custom_target(k2_package)
add_dependencies(k2_package k2_support k2_gameexplorer ${K2_SHIPPED_PROGRAMS})
