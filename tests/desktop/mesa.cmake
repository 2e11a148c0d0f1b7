# Tests that run on Mesa, for any folder of tests/. docs/desktop.md shows them in use.

set(TAVI_DESKTOP_TESTS ${CMAKE_CURRENT_LIST_DIR})

set(TAVI_MESA_EMULATOR)
if(CMAKE_CROSSCOMPILING)
    set(TAVI_MESA_EMULATOR qemu-aarch64 -L ${PROJECT_BINARY_DIR}/mesa)
    add_test(NAME mesa.fetch
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-arm64-mesa ${PROJECT_BINARY_DIR}/mesa)
    set_tests_properties(mesa.fetch PROPERTIES FIXTURES_SETUP mesa)
endif()

# tavi_mesa_program(NAME SOURCE... [LINK LIBRARY...])
# An ordinary EGL program, with tests/support/headless_egl.h. It is linked to the loader's libraries
# by name only, so that it gets the system's when it runs bare.
function(tavi_mesa_program name)
    cmake_parse_arguments(arg "" "" "LINK" ${ARGN})
    add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE ${arg_LINK} tavi_headless_egl)
    set_target_properties(${name} PROPERTIES SKIP_BUILD_RPATH ON)
    add_dependencies(${name} tavi_compare)
endfunction()

# tavi_mesa_properties(TEST [NAME=VALUE...])
# Gives a test what it needs to run on Mesa, and those variables.
#
# libLLVM, which llvmpipe opens, keeps 24 bytes of dynamic thread-local data, and glibc allocates a
# thread's block with malloc. When that block begins 16 bytes into a page, LeakSanitizer's record of
# dynamic TLS takes the allocator's own chunk header for glibc's header of the block, and its exit
# check then scans a range that starts near address 0 and crashes. Where the block falls depends
# only on the heap's layout, so the crash comes and goes with unrelated changes. The sanitizer is
# therefore not told of dynamic TLS: under AddressSanitizer these blocks are heap blocks, found
# from the thread's vector of them, so what they point at is still seen as reachable.
function(tavi_mesa_properties test)
    set(variables LP_NUM_THREADS=2
        TSAN_OPTIONS=suppressions=${TAVI_DESKTOP_TESTS}/mesa_races.supp
        LSAN_OPTIONS=suppressions=${TAVI_DESKTOP_TESTS}/mesa_leaks.supp:intercept_tls_get_addr=0
        ${ARGN})
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED mesa ENVIRONMENT "${variables}")
endfunction()

# For a test whose program learns which thread calls the driver (tests/soundness/mesa.h): under the
# layer, the witness driver then stands in front of Mesa. A bare program does not load it.
set(TAVI_MESA_WITNESS LD_LIBRARY_PATH=${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/witness)

# tavi_mesa_test(NAME PROGRAM [ARGS ARG...] [BARE | COMPARE [DRIVER_THREAD PREFIX]]
#                [PLUGINS PLUGIN...] [PROPS NAME=VALUE...] [ENV NAME=VALUE...])
# Runs the target PROGRAM through the launcher, or BARE; it must exit with 0. COMPARE runs it both
# ways under compare/compare.py, and it must print the same.
function(tavi_mesa_test name program)
    cmake_parse_arguments(PARSE_ARGV 2 arg "BARE;COMPARE" "DRIVER_THREAD" "ARGS;PLUGINS;PROPS;ENV")
    set(command $<TARGET_FILE:${program}> ${arg_ARGS})
    set(options)
    if(arg_PLUGINS)
        list(JOIN arg_PLUGINS "," plugins)
        list(APPEND options --plugins ${plugins})
    endif()
    foreach(property IN LISTS arg_PROPS)
        list(APPEND options --prop ${property})
    endforeach()
    if(arg_DRIVER_THREAD)
        list(APPEND options --driver-thread ${arg_DRIVER_THREAD})
    endif()

    if(arg_COMPARE)
        list(JOIN TAVI_MESA_EMULATOR " " emulator)
        list(PREPEND command ${Python3_EXECUTABLE} ${TAVI_DESKTOP_TESTS}/compare/compare.py
             --build ${PROJECT_BINARY_DIR} "--emulator=${emulator}" ${options} --)
    else()
        list(PREPEND command ${TAVI_MESA_EMULATOR})
        if(NOT arg_BARE)
            list(PREPEND command ${TAVI_MESA_EMULATOR} $<TARGET_FILE:tavi-run> ${options} --)
        endif()
    endif()

    add_test(NAME ${name} COMMAND ${command})
    get_target_property(links ${program} LINK_LIBRARIES)
    if(NOT arg_COMPARE AND tavi_soundness IN_LIST links)
        list(APPEND arg_ENV ${TAVI_MESA_WITNESS})
    endif()
    tavi_mesa_properties(${name} ${arg_ENV})
endfunction()

# tavi_mesa_scenes(NAME [ARGS ARG...] [PLUGINS ...] [PROPS ...] [ENV ...] [DRIVER_THREAD PREFIX])
# Compares each scene with the bare driver, as the tests scenes.NAME.SCENE.
function(tavi_mesa_scenes name)
    foreach(scene gles1 gles3 shared lookups)
        tavi_mesa_test(scenes.${name}.${scene} mesa_scenes COMPARE ${ARGN} ARGS ${scene})
    endforeach()
endfunction()
