# The demo instrument through the built Velmora VST2 plug-in, the way scripts/demo.sh plays it:
# the samples installed into a scratch HOME, the demo piece rendered twice (byte-identical),
# sound where notes play and silence after the last release; then with the sample folder gone
# and with a truncated monolith the host still gets a plug-in that renders (silence where
# samples are missing) and never crashes.
#   cmake -DHOST=<velmora-vsthost> -DPLUGIN=<Velmora.so> -DSOURCE_DIR=<repository>
#         -DBUILD_DIR=<build folder> -DDEMO_CACHE=<sample cache> -DWORK_DIR=<scratch folder>
#         -P DemoInstrument.cmake

foreach(input HOST PLUGIN)
    if(NOT EXISTS "${${input}}")
        message(FATAL_ERROR "${input} not found at '${${input}}'")
    endif()
endforeach()
find_program(SOX sox)
if(NOT SOX)
    message(FATAL_ERROR "sox is missing (scripts/setup.sh installs it)")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/home")

set(HOME "${WORK_DIR}/home")
set(HOST_ENV "HOME=${HOME}")
set(HOST_TIMEOUT 120)
include("${CMAKE_CURRENT_LIST_DIR}/HostScript.cmake")

set(appdata "${HOME}/.config/Quarnwell/Velmora")
set(samples "${appdata}/Samples")

execute_process(COMMAND "${CMAKE_COMMAND}" -E env "HOME=${HOME}" "VELMORA_DEMO_CACHE=${DEMO_CACHE}"
        bash "${SOURCE_DIR}/scripts/install-demo-samples.sh" "${BUILD_DIR}"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(code OR NOT EXISTS "${samples}/DemoPiano.ch1")
    message(FATAL_ERROR "installing the demo samples failed (${code}):\n${out}\n${err}")
endif()
file(READ "${appdata}/LinkLinux" link)
if(NOT link STREQUAL "${samples}")
    message(FATAL_ERROR "LinkLinux holds '${link}', expected '${samples}'")
endif()

# The demo piece, as scripts/demo.sh writes it.
file(STRINGS "${SOURCE_DIR}/scripts/demo-piece.txt" lines REGEX "^[^#]")
string(REPLACE " " ";" notes "${lines}")
run_host(0 make-midi "${WORK_DIR}/demo.mid" --tempo 100 ${notes})

# Peak of a stretch of a WAV (seconds), from sox.
function(peak_of wav from length result)
    execute_process(COMMAND "${SOX}" -V1 "${wav}" -n trim ${from} ${length} stat
        RESULT_VARIABLE code ERROR_VARIABLE stat OUTPUT_QUIET)
    if(code OR NOT stat MATCHES "Maximum amplitude: +([0-9.e+-]+)")
        message(FATAL_ERROR "sox stat failed on ${wav}:\n${stat}")
    endif()
    set(${result} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

function(render name)
    run_host(0 render "${PLUGIN}" "${WORK_DIR}/demo.mid" "${WORK_DIR}/${name}.wav" --tempo 100 --tail 3 --block 512)
    if(NOT OUT MATCHES "channel 0 peak ([0-9.]+) rms ([0-9.]+)")
        message(FATAL_ERROR "no level line in:\n${OUT}")
    endif()
    set(PEAK "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# The piece lasts 16 beats at 100 bpm (9.6 s); the render 3 s more.
render(first)
if(PEAK LESS 0.05 OR PEAK GREATER 1.5)
    message(FATAL_ERROR "implausible peak ${PEAK} of the demo render:\n${OUT}")
endif()
foreach(window "0 2.4" "2.4 2.4" "4.8 2.4" "7.2 1.2" "8.4 1.2")
    string(REPLACE " " ";" window "${window}")
    peak_of("${WORK_DIR}/first.wav" ${window} peak)
    if(peak LESS 0.02)
        message(FATAL_ERROR "silence (peak ${peak}) at ${window} s, where notes sound")
    endif()
endforeach()
peak_of("${WORK_DIR}/first.wav" 11.6 1 peak)
if(peak GREATER 0.0001)
    message(FATAL_ERROR "still sounding (peak ${peak}) 2 s after the last release")
endif()

render(second)
expect_identical_renders("${WORK_DIR}/first.wav" "${WORK_DIR}/second.wav" "two renders of the demo piece differ")

# The interface script plays a soft fifth above every note: A3 (220 Hz) brings E4 (329.6 Hz),
# which no harmonic of A3 is near; the band between them stays low.
run_host(0 make-midi "${WORK_DIR}/single.mid" --tempo 100 57:0:2:100)
run_host(0 render "${PLUGIN}" "${WORK_DIR}/single.mid" "${WORK_DIR}/single.wav" --tempo 100 --tail 1 --block 512)
execute_process(COMMAND "${SOX}" -V1 "${WORK_DIR}/single.wav" -n remix 1 trim 0.1 0.5 stat -freq
    RESULT_VARIABLE code ERROR_VARIABLE spectrum OUTPUT_QUIET)
if(code)
    message(FATAL_ERROR "sox stat -freq failed on single.wav:\n${spectrum}")
endif()
set(fundamental 0)
set(fifth 0)
set(between 0)
string(REGEX MATCHALL "[0-9.]+  +[0-9.e+-]+" bins "${spectrum}")
foreach(bin IN LISTS bins)
    string(REGEX MATCH "^([0-9.]+)  +([0-9.e+-]+)$" _ "${bin}")
    set(f "${CMAKE_MATCH_1}")
    set(m "${CMAKE_MATCH_2}")
    if(f GREATER 210 AND f LESS 230 AND m GREATER fundamental)
        set(fundamental "${m}")
    elseif(f GREATER 320 AND f LESS 340 AND m GREATER fifth)
        set(fifth "${m}")
    elseif(f GREATER 265 AND f LESS 300 AND m GREATER between)
        set(between "${m}")
    endif()
endforeach()
if(fundamental EQUAL 0 OR fifth EQUAL 0)
    message(FATAL_ERROR "no spectrum read from sox:\n${spectrum}")
endif()
execute_process(COMMAND awk "BEGIN { exit !(${fifth} > 10 * ${between} && ${fifth} > 0.05 * ${fundamental}) }" RESULT_VARIABLE weak)
if(weak)
    message(FATAL_ERROR "the fifth above A3 does not sound: 329.6 Hz ${fifth}, 265-300 Hz ${between}, 220 Hz ${fundamental}")
endif()
message(STATUS "fifth above A3: 329.6 Hz ${fifth}, 265-300 Hz ${between}, 220 Hz ${fundamental}")

# Broken installations: the host still gets a working plug-in; what cannot sound is silent.
file(COPY "${samples}/DemoPiano.ch1" DESTINATION "${WORK_DIR}")
file(SIZE "${WORK_DIR}/DemoPiano.ch1" monolithSize)
math(EXPR halfSize "${monolithSize} / 2")

foreach(case missing-folder missing-folder-checked truncated)
    file(REMOVE_RECURSE "${samples}")
    if(case STREQUAL "missing-folder-checked")
        # As after a start that found the samples missing: the start-up check runs again.
        file(WRITE "${appdata}/GeneralSettings.xml" "<GLOBAL_SETTINGS SAMPLES_FOUND=\"0\"/>\n")
    elseif(case STREQUAL "truncated")
        file(MAKE_DIRECTORY "${samples}")
        execute_process(COMMAND head -c ${halfSize} "${WORK_DIR}/DemoPiano.ch1" OUTPUT_FILE "${samples}/DemoPiano.ch1" RESULT_VARIABLE code)
        if(code)
            message(FATAL_ERROR "can't truncate the monolith")
        endif()
    endif()

    render(${case})
    if(OUT MATCHES "nan|inf")
        message(FATAL_ERROR "${case}: the render holds invalid samples:\n${OUT}")
    endif()
    if(NOT case STREQUAL "truncated" AND NOT PEAK EQUAL 0)
        message(FATAL_ERROR "${case}: sound (peak ${PEAK}) without samples")
    endif()
    if(PEAK GREATER 1.5)
        message(FATAL_ERROR "${case}: peak ${PEAK}: garbage decoded")
    endif()
    message(STATUS "${case}: renders, peak ${PEAK}")
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "Demo instrument: samples installed, demo render sounds, ends silent and repeats byte for byte; broken installations render without crashing")
