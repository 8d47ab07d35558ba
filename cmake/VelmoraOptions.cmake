# Build options shared by every target.

option(VELMORA_BUILD_TESTS "Build the test executables" ON)
option(VELMORA_BUILD_BENCHMARKS "Build the benchmark executables" ON)
set(VELMORA_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, 'address,undefined' or 'thread'")

option(VELMORA_PCH "Precompile the toolkit's and the test framework's headers once per build" ON)
option(VELMORA_UNITY "Compile our libraries and tests in batches of sources (fewer, larger translation units)" ON)
# Sources per unity batch: larger batches build the whole tree faster, smaller ones rebuild an
# edited file faster. The test command builds with 32 (VELMORA_UNITY_BATCH in the environment
# sets the default of a new build folder).
if(DEFINED ENV{VELMORA_UNITY_BATCH})
    set(VELMORA_UNITY_BATCH "$ENV{VELMORA_UNITY_BATCH}" CACHE STRING "Sources per unity batch")
else()
    set(VELMORA_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
endif()

# ccache, when installed: paths below the checkout are hashed relative to it, so a fresh clone
# reuses what another checkout compiled, and precompiled headers are cacheable.
find_program(VELMORA_CCACHE ccache)
if(VELMORA_CCACHE)
    set(launcher "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime" "${VELMORA_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# LLVM's linker, when installed: it links the large test executables several times faster than
# the default one.
if(NOT WIN32)
    find_program(VELMORA_LLD ld.lld)
    if(VELMORA_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

# The libFuzzer targets (tests/fuzz): clang only, with VELMORA_SANITIZE=address,undefined. Our
# code gets the fuzzer's coverage instrumentation; JUCE only AddressSanitizer's.
option(VELMORA_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(VELMORA_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELMORA_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
endif()

# Sanitizer builds check, they are not shipped: -O1 and line tables keep them quick to build and
# their reports readable.
set(VELMORA_SANITIZER_OPTIONS "")
if(VELMORA_SANITIZE)
    set(VELMORA_SANITIZER_OPTIONS -fsanitize=${VELMORA_SANITIZE} -fno-omit-frame-pointer -g1 -O1)
    if(VELMORA_FUZZ)
        list(APPEND VELMORA_SANITIZER_OPTIONS -fsanitize=fuzzer-no-link)
    endif()
    add_compile_options(${VELMORA_SANITIZER_OPTIONS})
    add_link_options(-fsanitize=${VELMORA_SANITIZE})
endif()

# Warnings for our own code only (JUCE's headers come in as system headers, its sources build
# quietly). With VELMORA_WERROR a warning fails the build, as it does in the test command.
option(VELMORA_WERROR "Treat warnings in our own code as errors" OFF)
add_library(velmora_warnings INTERFACE)
target_compile_options(velmora_warnings INTERFACE -Wall -Wextra $<$<BOOL:${VELMORA_WERROR}>:-Werror>
    # In a unity batch every source but the first counts as a header, so a test fixture in an
    # anonymous namespace would be reported as leaking into other files; it does not.
    $<$<AND:$<BOOL:${VELMORA_UNITY}>,$<CXX_COMPILER_ID:GNU>>:-Wno-subobject-linkage>)

# Our code (tests above all) knows which sanitizer it runs under.
if(VELMORA_SANITIZE MATCHES "thread")
    target_compile_definitions(velmora_warnings INTERFACE VELMORA_TSAN=1)
    # The lock-free queues use fences ThreadSanitizer does not model; their reports are
    # suppressed at run time (scripts/tsan-suppressions.txt), the compiler's note is not an error.
    target_compile_options(velmora_warnings INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
endif()
if(VELMORA_SANITIZE MATCHES "address")
    target_compile_definitions(velmora_warnings INTERFACE VELMORA_ASAN=1)
    # The instrumentation hides initialisations from GCC's flow analysis: it reports the
    # standard library's function objects as maybe uninitialised (not so in the main build).
    target_compile_options(velmora_warnings INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
endif()

# The toolkit headers nearly every translation unit includes, precompiled once in velmora_pch and
# reused by every library of ours (the flags that matter to a precompiled header are the same
# everywhere). Not juce_dsp: its SIMD overloads of jmin/jmax break calls such as jmax<int64> in
# translation units that never asked for it. velmora_use_pch(<target>) makes a target reuse it.
set(VELMORA_PCH_HEADERS
    <juce_core/juce_core.h> <juce_events/juce_events.h> <juce_data_structures/juce_data_structures.h>
    <juce_audio_basics/juce_audio_basics.h> <juce_audio_formats/juce_audio_formats.h>
    <juce_graphics/juce_graphics.h> <juce_gui_basics/juce_gui_basics.h>
    <juce_audio_processors/juce_audio_processors.h>
    <atomic> <functional> <memory> <vector>)

function(velmora_use_pch target)
    if(VELMORA_PCH)
        target_precompile_headers(${target} REUSE_FROM velmora_pch)
    endif()
endfunction()

# Adds a static library for one source area, globbing its sources so new files need no CMake edit.
# EXCLUDE names sub-folders (relative to dir) that are areas of their own. An area without sources
# yet becomes an interface library, so dependents can link it already.
function(velmora_add_area_library name dir)
    cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "/${dir}/${excluded}/")
    endforeach()

    set(has_cpp FALSE)
    foreach(source IN LISTS sources)
        if(source MATCHES "\\.cpp$")
            set(has_cpp TRUE)
        endif()
    endforeach()

    if(has_cpp)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${name} PRIVATE velmora_warnings)
        velmora_use_pch(${name})
        set_target_properties(${name} PROPERTIES UNITY_BUILD ${VELMORA_UNITY} UNITY_BUILD_BATCH_SIZE ${VELMORA_UNITY_BATCH})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    endif()
endfunction()

# Links an area library to others, whichever kind (static or interface) it is right now.
function(velmora_area_link name)
    get_target_property(kind ${name} TYPE)
    if(kind STREQUAL "INTERFACE_LIBRARY")
        target_link_libraries(${name} INTERFACE ${ARGN})
    else()
        target_link_libraries(${name} PUBLIC ${ARGN})
    endif()
endfunction()
