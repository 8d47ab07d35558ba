# The plug-in deliverables: JUCE's format wrappers around the processor library. Each wrapper
# target compiles only the wrapper sources and the one file holding createPluginFilter(); the
# processor, the engine and JUCE itself come from the static libraries.

# The Windows deliverable is "Velmora x64"; the processor inside calls itself "Velmora" on both.
if(WIN32)
    set(VELMORA_PLUGIN_NAME "Velmora x64")
else()
    set(VELMORA_PLUGIN_NAME "Velmora")
endif()
set(VELMORA_PLUGIN_VERSION "${PROJECT_VERSION}")

function(velmora_plugin_definitions target format)
    set(formats VST VST3 AU AUv3 AAX Standalone Unity LV2)
    foreach(f IN LISTS formats)
        if(f STREQUAL format)
            target_compile_definitions(${target} PRIVATE JucePlugin_Build_${f}=1)
        else()
            target_compile_definitions(${target} PRIVATE JucePlugin_Build_${f}=0)
        endif()
    endforeach()

    string(REPLACE "." ";" version_parts "${VELMORA_PLUGIN_VERSION}")
    list(GET version_parts 0 major)
    list(GET version_parts 1 minor)
    list(GET version_parts 2 patch)
    math(EXPR version_code "(${major} << 16) + (${minor} << 8) + ${patch}" OUTPUT_FORMAT HEXADECIMAL)

    target_compile_definitions(${target} PRIVATE
        JUCE_STANDALONE_APPLICATION=0
        JucePlugin_Name="${VELMORA_PLUGIN_NAME}"
        JucePlugin_Desc="${VELMORA_PLUGIN_NAME}"
        JucePlugin_Manufacturer="Quarnwell"
        JucePlugin_ManufacturerWebsite=""
        JucePlugin_ManufacturerEmail=""
        JucePlugin_ManufacturerCode=0x5177656c
        JucePlugin_PluginCode=0x566c6d72
        JucePlugin_IsSynth=1
        JucePlugin_WantsMidiInput=1
        JucePlugin_ProducesMidiOutput=0
        JucePlugin_IsMidiEffect=0
        JucePlugin_EditorRequiresKeyboardFocus=0
        JucePlugin_Version=${VELMORA_PLUGIN_VERSION}
        JucePlugin_VersionCode=${version_code}
        JucePlugin_VersionString="${VELMORA_PLUGIN_VERSION}"
        JucePlugin_VSTUniqueID=JucePlugin_PluginCode
        JucePlugin_VSTCategory=kPlugCategSynth
        JucePlugin_Vst3Category="Instrument|Synth"
        JucePlugin_VSTNumMidiInputs=16
        JucePlugin_VSTNumMidiOutputs=16
        JucePlugin_Enable_ARA=0
        JucePlugin_AAXIdentifier=com.quarnwell.velmora
        JucePlugin_AAXManufacturerCode=JucePlugin_ManufacturerCode
        JucePlugin_AAXProductId=JucePlugin_PluginCode
        JucePlugin_AAXCategory=0
        JucePlugin_AAXDisableBypass=0
        JucePlugin_AAXDisableMultiMono=0
        JucePlugin_AUMainType=0
        JucePlugin_AUSubType=JucePlugin_PluginCode
        JucePlugin_AUExportPrefix=VelmoraAU
        JucePlugin_AUExportPrefixQuoted="VelmoraAU"
        JucePlugin_AUManufacturerCode=JucePlugin_ManufacturerCode
        JucePlugin_CFBundleIdentifier=com.quarnwell.velmora
        JucePlugin_ARAFactoryID=""
        JucePlugin_ARADocumentArchiveID=""
        JucePlugin_ARACompatibleArchiveIDs=""
        JucePlugin_ARAContentTypes=0
        JucePlugin_ARATransformationFlags=0)
endfunction()

# velmora_add_plugin(<target> FORMAT VST|VST3 ENTRY <file> LIBS <processor libraries>)
function(velmora_add_plugin target)
    cmake_parse_arguments(ARG "" "FORMAT;ENTRY" "LIBS" ${ARGN})

    if(ARG_FORMAT STREQUAL "VST")
        set(wrapper "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST2.cpp")
    elseif(ARG_FORMAT STREQUAL "VST3")
        set(wrapper "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
    else()
        message(FATAL_ERROR "unsupported plug-in format ${ARG_FORMAT}")
    endif()

    add_library(${target} MODULE
        "${ARG_ENTRY}"
        "${wrapper}"
        "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp")

    velmora_plugin_definitions(${target} ${ARG_FORMAT})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} velmora_juce velmora_warnings)

    # JUCE's wrapper sources are not ours to warn about; the entry file is.
    set_source_files_properties("${wrapper}" "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp"
        TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-w")

    # A missing symbol must fail the build, not the host's load. Under clang's sanitizers the
    # runtime lives in the host executable that loads the module (clang links it into
    # executables only), so there the sanitizer's own symbols stay open.
    if(NOT (VELMORA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
        target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "${VELMORA_PLUGIN_NAME}")
    if(WIN32)
        # One self-contained DLL that imports only system DLLs.
        target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
        set_target_properties(${target} PROPERTIES SUFFIX ".vst3")
    endif()

    if(ARG_FORMAT STREQUAL "VST")
        target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/vst2shim")
        set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/plugins/vst")
    else()
        target_include_directories(${target} PRIVATE "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
        if(WIN32)
            set(arch x86_64-win)
        else()
            set(arch x86_64-linux)
        endif()
        set_target_properties(${target} PROPERTIES
            LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/plugins/vst3/${VELMORA_PLUGIN_NAME}.vst3/Contents/${arch}")
    endif()
endfunction()
