# The demo instrument through the built Velmora VST2 plug-in at the lowest and the highest host
# rate (8 and 192 kHz) and at block sizes from 1 to 4096: every sample finite and below +24 dBFS,
# no denormal anywhere (the silence after the last release included), and sound where notes play.
# The demo piece at the large blocks; a short piece of low, middle and high notes at the small
# ones, where every sample costs a call, as loud at each of them as at 64.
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
            if(NOT OUT MATCHES "channel ${channel} peak ([0-9.]+) rms ([0-9.a-z]+) non-finite ([0-9]+) denormals ([0-9]+)")
                message(FATAL_ERROR "${setting}: no level line for channel ${channel} in:\n${OUT}")
            endif()
            set(peak "${CMAKE_MATCH_1}")
            set(rms "${CMAKE_MATCH_2}")
            set(non_finite "${CMAKE_MATCH_3}")
            set(denormals "${CMAKE_MATCH_4}")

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

            # The short piece plays as loud at every block size as at 64 (on the engine's
            # 8-sample grid): blocks off the grid once froze every envelope at its first step.
            # Its level, not its peak: the sampler's peaks move with the block size on the grid too.
            if(midi STREQUAL "short")
                if(block EQUAL 64)
                    set(grid_rms_${channel} "${rms}")
                else()
                    execute_process(COMMAND awk "BEGIN { r = ${rms} / ${grid_rms_${channel}}; exit !(r > 0.8 && r < 1.25) }" RESULT_VARIABLE differs)
                    if(differs)
                        message(FATAL_ERROR "${setting}: channel ${channel} has the level ${rms}, at blocks of 64 ${grid_rms_${channel}}")
                    endif()
                endif()
            endif()
        endforeach()
        message(STATUS "${setting}: finite, no denormals, peak ${peak}")
    endforeach()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
