# The demo instrument through the built Velmora VST2 plug-in at the lowest and the highest host
# rate (8 and 192 kHz) and at block sizes from 1 to 4096: every sample finite and below +24 dBFS,
# no denormal anywhere (the silence after the last release included), and sound where notes play.
# The demo piece at the large blocks; a short piece of low, middle and high notes at the small
# ones, where every sample costs a call.
#   cmake -DHOST=<velmora-vsthost> -DPLUGIN=<Velmora.so> -DSOURCE_DIR=<repository>
#         -DBUILD_DIR=<build folder> -DDEMO_CACHE=<sample cache> -DWORK_DIR=<scratch folder>
#         -P DemoInstrumentRates.cmake

foreach(input HOST PLUGIN)
    if(NOT EXISTS "${${input}}")
        message(FATAL_ERROR "${input} not found at '${${input}}'")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/home")

set(HOME "${WORK_DIR}/home")
set(HOST_ENV "HOME=${HOME}")
set(HOST_TIMEOUT 120)
include("${CMAKE_CURRENT_LIST_DIR}/HostScript.cmake")

execute_process(COMMAND "${CMAKE_COMMAND}" -E env "HOME=${HOME}" "VELMORA_DEMO_CACHE=${DEMO_CACHE}"
        bash "${SOURCE_DIR}/scripts/install-demo-samples.sh" "${BUILD_DIR}"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(code)
    message(FATAL_ERROR "installing the demo samples failed (${code}):\n${out}\n${err}")
endif()

file(STRINGS "${SOURCE_DIR}/scripts/demo-piece.txt" lines REGEX "^[^#]")
string(REPLACE " " ";" notes "${lines}")
run_host(0 make-midi "${WORK_DIR}/piece.mid" --tempo 100 ${notes})
run_host(0 make-midi "${WORK_DIR}/short.mid" --tempo 100 24:0:1:100 60:0:1:100 64:0:1:90 67:0:1:80 108:1:1:127)

# +24 dBFS
set(level_limit 15.848932)

foreach(rate 8000 192000)
    foreach(block 4096 512 64 17 1)
        if(block GREATER_EQUAL 512)
            set(midi piece)
            set(tail 3)
        else()
            set(midi short)
            set(tail 1)
        endif()

        set(setting "${rate} Hz, blocks of ${block}")
        run_host(0 render "${PLUGIN}" "${WORK_DIR}/${midi}.mid" "${WORK_DIR}/out.wav" --rate ${rate} --block ${block} --tempo 100 --tail ${tail})

        foreach(channel 0 1)
            if(NOT OUT MATCHES "channel ${channel} peak ([0-9.]+) rms [0-9.a-z]+ non-finite ([0-9]+) denormals ([0-9]+)")
                message(FATAL_ERROR "${setting}: no level line for channel ${channel} in:\n${OUT}")
            endif()
            set(peak "${CMAKE_MATCH_1}")
            set(non_finite "${CMAKE_MATCH_2}")
            set(denormals "${CMAKE_MATCH_3}")

            if(NOT non_finite EQUAL 0)
                message(FATAL_ERROR "${setting}: ${non_finite} samples of channel ${channel} are not finite")
            endif()
            if(NOT denormals EQUAL 0)
                message(FATAL_ERROR "${setting}: ${denormals} samples of channel ${channel} are denormal")
            endif()
            execute_process(COMMAND awk "BEGIN { exit !(${peak} < ${level_limit} && ${peak} > 0.01) }" RESULT_VARIABLE outside)
            if(outside)
                message(FATAL_ERROR "${setting}: channel ${channel} peaks at ${peak} (sound below +24 dBFS expected)")
            endif()
        endforeach()
        message(STATUS "${setting}: finite, no denormals, peak ${peak}")
    endforeach()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
