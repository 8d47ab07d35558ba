# Build options shared by every target.

option(VELMORA_BUILD_TESTS "Build the test executables" ON)
option(VELMORA_BUILD_BENCHMARKS "Build the benchmark executables" ON)
set(VELMORA_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, 'address,undefined' or 'thread'")

find_program(VELMORA_CCACHE ccache)
if(VELMORA_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${VELMORA_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${VELMORA_CCACHE}")
endif()

if(VELMORA_SANITIZE)
    add_compile_options(-fsanitize=${VELMORA_SANITIZE} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${VELMORA_SANITIZE})
    if(VELMORA_SANITIZE MATCHES "thread")
        add_compile_definitions(VELMORA_TSAN=1)
    endif()
    if(VELMORA_SANITIZE MATCHES "address")
        add_compile_definitions(VELMORA_ASAN=1)
    endif()
endif()

# Warnings for our own code only; JUCE's sources get the compiler defaults.
add_library(velmora_warnings INTERFACE)
target_compile_options(velmora_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# Adds a static library for one source area, globbing its sources so new files need no CMake edit.
function(velmora_add_area_library name dir)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PRIVATE velmora_warnings)
endfunction()
