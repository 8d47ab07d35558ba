# Hostile input through the built Velmora VST2 plug-in in a plain host (inputs found by fuzzing,
# in tests/data/hostile): state chunks whose sampler state asks for gigabytes, and a settings file
# the toolkit's XML parser never finishes. Each time the plug-in loads, stays under 200 MB of
# resident memory, reports the bad input and still plays the demo instrument.
#   cmake -DHOST=<velmora-vsthost> -DPLUGIN=<Velmora.so> -DSOURCE_DIR=<repository>
#         -DBUILD_DIR=<build folder> -DDEMO_CACHE=<sample cache> -DWORK_DIR=<scratch folder>
#         -P HostileInput.cmake

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/home")
set(HOME "${WORK_DIR}/home")
set(HOST_ENV "HOME=${HOME}")
set(HOST_TIMEOUT 60)
include("${CMAKE_CURRENT_LIST_DIR}/HostScript.cmake")

set(fixtures "${SOURCE_DIR}/tests/data/hostile")
set(appdata "${HOME}/.config/Quarnwell/Velmora")

execute_process(COMMAND "${CMAKE_COMMAND}" -E env "HOME=${HOME}" "VELMORA_DEMO_CACHE=${DEMO_CACHE}"
        bash "${SOURCE_DIR}/scripts/install-demo-samples.sh" "${BUILD_DIR}"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(code)
    message(FATAL_ERROR "installing the demo samples failed (${code}):\n${out}\n${err}")
endif()

run_host(0 make-midi "${WORK_DIR}/notes.mid" 60:0:1:100 64:1:1:90)

# Renders the notes (extra arguments go to the host); checks memory, sound and the report.
function(render_checked name report)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${HOST_ENV} "${HOST}" render "${PLUGIN}" "${WORK_DIR}/notes.mid" "${WORK_DIR}/${name}.wav" --tail 1 ${ARGN}
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT ${HOST_TIMEOUT})
    if(NOT code STREQUAL "0")
        message(FATAL_ERROR "${name}: the host exited ${code}\n${out}\n${err}")
    endif()
    if(NOT out MATCHES "peak resident ([0-9]+) MB" OR CMAKE_MATCH_1 GREATER_EQUAL 200)
        message(FATAL_ERROR "${name}: too much memory or no figure:\n${out}")
    endif()
    set(resident "${CMAKE_MATCH_1}")
    if(NOT out MATCHES "channel 0 peak ([0-9.]+)" OR CMAKE_MATCH_1 LESS 0.01)
        message(FATAL_ERROR "${name}: the demo instrument no longer plays:\n${out}")
    endif()
    string(FIND "${err}" "${report}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${name}: no report '${report}' on the standard error:\n${err}")
    endif()
    message(STATUS "${name}: ${resident} MB resident, plays, reported")
endfunction()

foreach(chunk chunk-loop-crossfade chunk-monolith-length)
    render_checked(${chunk} "Module state of \"Sampler\" (StreamingSampler) skipped" --chunk "${fixtures}/${chunk}.bin")
endforeach()

file(COPY_FILE "${fixtures}/GeneralSettings-never-ends.xml" "${appdata}/GeneralSettings.xml")
render_checked(settings "GeneralSettings.xml can't be read")

file(REMOVE_RECURSE "${WORK_DIR}")
