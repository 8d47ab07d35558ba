# Drives velmora-vsthost against the built Velmora VST2 plug-in, as a host would: the exported
# entries, info, a render of a few notes (twice, to compare) and the state chunk round trip. The
# plug-in runs with a scratch HOME, so its first-run files land there.
#   cmake -DHOST=<velmora-vsthost> -DPLUGIN=<Velmora.so> -DWORK_DIR=<scratch folder>
#         [-DSOURCE_DIR=<repository> -DBUILD_DIR=<build folder> -DDEMO_CACHE=<sample cache>]
#         -P VelmoraPlugin.cmake
# With SOURCE_DIR, the embedded instrument's samples are installed in the scratch HOME first.

foreach(input HOST PLUGIN)
    if(NOT EXISTS "${${input}}")
        message(FATAL_ERROR "${input} not found at '${${input}}'")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/home")

set(HOST_ENV "HOME=${WORK_DIR}/home")
set(HOST_TIMEOUT 120)
include("${CMAKE_CURRENT_LIST_DIR}/HostScript.cmake")

# The two entries a VST2 host looks for, and nothing of the bundled libraries leaking out.
execute_process(COMMAND nm -D --defined-only "${PLUGIN}" OUTPUT_VARIABLE symbols RESULT_VARIABLE code)
if(code)
    message(FATAL_ERROR "nm failed on ${PLUGIN}")
endif()
foreach(entry VSTPluginMain main)
    if(NOT symbols MATCHES " T ${entry}\n")
        message(FATAL_ERROR "${entry} is not exported:\n${symbols}")
    endif()
endforeach()
if(symbols MATCHES " ZSTD_")
    message(FATAL_ERROR "zstd symbols are exported")
endif()

if(SOURCE_DIR)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${HOST_ENV} "VELMORA_DEMO_CACHE=${DEMO_CACHE}"
            bash "${SOURCE_DIR}/scripts/install-demo-samples.sh" "${BUILD_DIR}"
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    if(code)
        message(FATAL_ERROR "installing the demo samples failed (${code}):\n${out}\n${err}")
    endif()
endif()

run_host(0 info "${PLUGIN}")
# The demo interface's knob is its one host parameter.
foreach(line "magic: VstP" "numInputs: 0" "numOutputs: 2" "numParams: 1" "param 0: Volume" "isSynth: yes" "hasChunks: yes" "effectName: Velmora" "programName: Default")
    expect_output("${line}\n")
endforeach()

# The first start installed the factory presets.
if(NOT EXISTS "${WORK_DIR}/home/.config/Quarnwell/Velmora/User Presets/Factory/Init.preset")
    file(GLOB_RECURSE written RELATIVE "${WORK_DIR}/home" "${WORK_DIR}/home/*")
    message(FATAL_ERROR "no factory presets after the first start; the home holds: ${written}")
endif()

run_host(0 make-midi "${WORK_DIR}/notes.mid" 60:0:1:100 64:1:1:90 67:2:1:110)
run_host(0 render "${PLUGIN}" "${WORK_DIR}/notes.mid" "${WORK_DIR}/first.wav" --tail 1 --block 256)
if(NOT OUT MATCHES "channel 0 peak ([0-9.]+) rms ([0-9.]+)")
    message(FATAL_ERROR "no level line in:\n${OUT}")
endif()
set(peak "${CMAKE_MATCH_1}")
if(peak LESS_EQUAL 0.01 OR peak GREATER 1.5)
    message(FATAL_ERROR "implausible peak ${peak}:\n${OUT}")
endif()

run_host(0 render "${PLUGIN}" "${WORK_DIR}/notes.mid" "${WORK_DIR}/second.wav" --tail 1 --block 256)
expect_identical_renders("${WORK_DIR}/first.wav" "${WORK_DIR}/second.wav" "two renders of the same input differ")

run_host(0 chunk-roundtrip "${PLUGIN}" --midi "${WORK_DIR}/notes.mid")
expect_output("chunks match")

file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "Velmora: exports, info, render (peak ${peak}), determinism and chunk round trip as expected")
