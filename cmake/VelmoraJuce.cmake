# JUCE is compiled exactly once, into velmora_juce. Every other target links velmora_juce and
# gets JUCE's include paths and configuration through it; none links a juce::juce_* module
# directly, or that target would compile the JUCE sources again.

find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(Threads REQUIRED)
if(NOT WIN32)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(VELMORA_SYSLIBS REQUIRED IMPORTED_TARGET
        flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib freetype2 alsa libcurl)
endif()

# No juce_opengl: nothing renders through OpenGL yet (the setting is only stored), and the module
# is a minute of every build's compile.
set(VELMORA_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_cryptography
    juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_formats juce_audio_processors juce_audio_devices juce_audio_utils
    juce_dsp)

add_library(velmora_juce STATIC)
# Each JUCE module is one translation unit already.
set_target_properties(velmora_juce PROPERTIES UNITY_BUILD OFF)

foreach(module IN LISTS VELMORA_JUCE_MODULES)
    target_link_libraries(velmora_juce PRIVATE juce::${module})
    target_compile_definitions(velmora_juce INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

# The configuration every translation unit that includes JUCE must agree on. On Windows
# (cmake/WindowsToolchain.cmake) no web or audio-device back ends that a plug-in does not use.
target_compile_definitions(velmora_juce PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<$<NOT:$<PLATFORM_ID:Windows>>:LINUX=1>
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=$<IF:$<PLATFORM_ID:Windows>,0,1>
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_JACK=0
    JUCE_ALSA=1
    $<$<PLATFORM_ID:Windows>:JUCE_ASIO=0 JUCE_DIRECTSOUND=0>
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_AU=0
    JUCE_PLUGINHOST_ARA=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

target_include_directories(velmora_juce SYSTEM INTERFACE "${JUCE_MODULES_DIR}")
target_compile_features(velmora_juce PUBLIC cxx_std_17)

if(WIN32)
    # Debian's JUCE has the bundled codecs stripped out; on Windows they are static libraries
    # cross-built from Debian's sources (scripts/build-windows.sh), named by full path so the
    # plug-in module links them too. The Win32 libraries come with JUCE's module targets.
    set(VELMORA_WINDOWS_DEPS "" CACHE PATH "Where scripts/build-windows.sh installed the Windows libraries")
    foreach(lib IN ITEMS FLAC vorbisenc vorbisfile vorbis ogg png16 jpeg)
        set(path "${VELMORA_WINDOWS_DEPS}/lib/lib${lib}.a")
        if(NOT EXISTS "${path}")
            message(FATAL_ERROR "${path} is missing: scripts/build-windows.sh builds it")
        endif()
        target_link_libraries(velmora_juce PUBLIC "${path}")
    endforeach()
    find_library(VELMORA_WINDOWS_ZLIB NAMES libz.a z REQUIRED)
    target_include_directories(velmora_juce SYSTEM PUBLIC "${VELMORA_WINDOWS_DEPS}/include")
    target_compile_definitions(velmora_juce PUBLIC FLAC__NO_DLL)
    target_link_libraries(velmora_juce PUBLIC "${VELMORA_WINDOWS_ZLIB}" Threads::Threads)
    # Unity batches and JUCE's modules outgrow COFF's section limit.
    add_compile_options(-Wa,-mbig-obj)
else()
    # Debian's JUCE has the bundled codecs stripped out; the system libraries stand in.
    target_link_libraries(velmora_juce PUBLIC PkgConfig::VELMORA_SYSLIBS Threads::Threads ${CMAKE_DL_LIBS} rt)
endif()

# JUCE's own sources are not ours to warn about.
target_compile_options(velmora_juce PRIVATE -w)

# Under AddressSanitizer JUCE itself stays uninstrumented (the sanitizer needs only our code
# instrumented to check it), so it compiles exactly as in the main build and comes from the
# compiler cache. ThreadSanitizer needs every access instrumented: there JUCE is rebuilt too.
if(VELMORA_SANITIZE AND NOT VELMORA_SANITIZE MATCHES "thread")
    get_target_property(juce_options velmora_juce COMPILE_OPTIONS)
    list(REMOVE_ITEM juce_options ${VELMORA_SANITIZER_OPTIONS})
    set_target_properties(velmora_juce PROPERTIES COMPILE_OPTIONS "${juce_options}")

    # The fuzz build: a fault inside JUCE on hostile input must show too, so JUCE gets
    # AddressSanitizer (no coverage, no line tables, -O1: the cheapest useful compile).
    if(VELMORA_FUZZ)
        target_compile_options(velmora_juce PRIVATE -fsanitize=address -fno-omit-frame-pointer -O1 -g0)
    endif()
endif()

# The modules of windows, widgets, plug-in hosting, devices and cryptography run no
# audio and build in a third of the toolkit's time at -O2: they ship at -O1, and a sanitizer
# build, whose tests barely enter them, compiles them unoptimised (less than half the time of
# -O1). The modules the engine computes with (strings, values, trees, buffers, audio files,
# DSP and the software renderer) keep the build's optimisation.
set(VELMORA_JUCE_LIGHT_MODULES
    juce_gui_basics juce_gui_extra juce_audio_processors juce_audio_utils juce_audio_devices
    juce_cryptography)
if(VELMORA_SANITIZE)
    set(light_option -O0)
else()
    set(light_option -O1)
endif()
foreach(module IN LISTS VELMORA_JUCE_LIGHT_MODULES)
    file(GLOB module_sources "${JUCE_MODULES_DIR}/${module}/${module}*.cpp")
    set_source_files_properties(${module_sources} TARGET_DIRECTORY velmora_juce PROPERTIES COMPILE_OPTIONS ${light_option})
endforeach()

# The shared precompiled header of our libraries (see VELMORA_PCH_HEADERS).
if(VELMORA_PCH)
    add_library(velmora_pch STATIC "${PROJECT_SOURCE_DIR}/cmake/pch/Empty.cpp")
    target_link_libraries(velmora_pch PRIVATE velmora_juce velmora_warnings)
    target_precompile_headers(velmora_pch PRIVATE ${VELMORA_PCH_HEADERS})
endif()
