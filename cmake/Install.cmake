# Installs the support library for game projects: headers, static libraries and a CMake package,
# used as find_package(Kelvarn2) and target_link_libraries(game PRIVATE Kelvarn2::LogManager).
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
install(TARGETS ${K2_LIBRARY_TARGETS} EXPORT Kelvarn2Targets
    ARCHIVE DESTINATION lib${K2_ARCH_SUFFIX})
foreach(folder Std stdlibrary logmanager gameexplorer)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/ DESTINATION include/${folder}
        FILES_MATCHING PATTERN "*.h")
endforeach()
install(FILES $<TARGET_FILE:Kelvarn2> $<TARGET_FILE:GameSetup> DESTINATION bin${K2_ARCH_SUFFIX})

install(EXPORT Kelvarn2Targets NAMESPACE Kelvarn2:: DESTINATION lib/cmake/Kelvarn2
    FILE Kelvarn2Targets-${K2_ARCH}.cmake)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/Kelvarn2Config.cmake.in
    ${CMAKE_BINARY_DIR}/Kelvarn2Config.cmake INSTALL_DESTINATION lib/cmake/Kelvarn2)
# Either build writes the same version file: it must not refuse the other pointer size.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/Kelvarn2ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/Kelvarn2Config.cmake ${CMAKE_BINARY_DIR}/Kelvarn2ConfigVersion.cmake
    DESTINATION lib/cmake/Kelvarn2)
