# What ships carries no debug information. Everything is compiled with it (so that the library's
# frames in a game's module have names too), and each program and module is split as it links:
# the file in bin/ loses it and names its <file>.debug (.gnu_debuglink, with its checksum); the
# tree's symbols/ folder keeps that debug file and a copy of the stripped file, which the minidump
# reader needs for the stack (the unwind tables) and which tells one build from another (time
# stamp, image size). symbols/ is what a studio keeps of each release to read its crash reports.
set(K2_SYMBOLS_DIR ${CMAKE_BINARY_DIR}/symbols)
add_compile_options(-g)

# k2_debug_file(target...): splits each target into itself and K2_SYMBOLS_DIR as it links.
function(k2_debug_file)
    foreach(target ${ARGN})
        set(file $<TARGET_FILE:${target}>)
        set(debug ${K2_SYMBOLS_DIR}/$<TARGET_FILE_NAME:${target}>.debug)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E make_directory ${K2_SYMBOLS_DIR}
            COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${file} ${debug}
            COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=${debug} ${file}
            COMMAND ${CMAKE_COMMAND} -E copy ${file} ${K2_SYMBOLS_DIR}
            VERBATIM)
    endforeach()
endfunction()
