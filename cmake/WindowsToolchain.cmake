# Cross-builds for Windows x86-64 with Debian's mingw-w64 toolchain (the -posix variant: the
# engine needs std::thread and std::mutex). Libraries come from the mingw-w64 root and from the
# folder VELMORA_WINDOWS_DEPS (scripts/build-windows.sh fills it); programs from the host.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-ranlib CACHE FILEPATH "")

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${VELMORA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# JUCE's CMake support is the host's: it brings the host-built juceaide and the module sources.
file(GLOB juce_configs /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake /usr/lib/cmake/JUCE-*/JUCEConfig.cmake)
if(juce_configs AND NOT JUCE_DIR)
    list(GET juce_configs 0 juce_config)
    get_filename_component(juce_dir "${juce_config}" DIRECTORY)
    set(JUCE_DIR "${juce_dir}" CACHE PATH "Debian's JUCE CMake package" FORCE)
endif()
