# The demo samples' tool: the sample map in the repository is the one the tool writes, a
# monolith is the same bytes every time and holds the takes where the map says, and broken
# input fails with a message instead of installing silence.
#   cmake -DTOOL=<velmora_demo_samples> -DDECODER=<velmora_mulc_fixture> -DSOURCE_DIR=<repository>
#         -DWORK_DIR=<scratch folder> -P DemoSampleBuilder.cmake

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(map "${SOURCE_DIR}/data/instrument/SampleMaps/DemoPiano.xml")

function(run expected_code)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    if(expected_code EQUAL 0 AND NOT code EQUAL 0)
        message(FATAL_ERROR "${ARGN}\nexited ${code}\n${out}\n${err}")
    elseif(NOT expected_code EQUAL 0 AND code EQUAL 0)
        message(FATAL_ERROR "${ARGN}\nsucceeded, expected a failure\n${out}")
    endif()
    set(ERR "${err}" PARENT_SCOPE)
endfunction()

run(0 "${TOOL}" map plan.xml)
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK_DIR}/plan.xml" "${map}" RESULT_VARIABLE differ)
if(differ)
    message(FATAL_ERROR "data/instrument/SampleMaps/DemoPiano.xml is not what 'velmora_demo_samples map' writes; write it again")
endif()

run(0 "${TOOL}" midi "${map}" takes.mid)
run(0 "${TOOL}" synth "${map}" takes.wav)
run(0 "${TOOL}" monolith "${map}" takes.wav first)
run(0 "${TOOL}" monolith "${map}" takes.wav second)
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK_DIR}/first/DemoPiano.ch1" "${WORK_DIR}/second/DemoPiano.ch1" RESULT_VARIABLE differ)
if(differ)
    message(FATAL_ERROR "two monoliths from the same takes differ")
endif()
if(EXISTS "${WORK_DIR}/first/DemoPiano.ch1.partial")
    message(FATAL_ERROR "a partial monolith was left behind")
endif()

# The first take decodes to the start of the first slot exactly (the fade is further on).
run(0 "${DECODER}" decode first/DemoPiano.ch1 take0.wav --length 44100)
run(0 sox -V1 takes.wav slot0.wav trim 0s 44100s)
run(0 sox -V1 -m -v 1 take0.wav -v -1 slot0.wav -n stat)
if(NOT ERR MATCHES "Maximum amplitude: +([0-9.e+-]+)")
    message(FATAL_ERROR "sox stat failed:\n${ERR}")
endif()
if(NOT CMAKE_MATCH_1 MATCHES "^0(\\.0*)?$")
    message(FATAL_ERROR "the first take differs from the first slot by ${CMAKE_MATCH_1}")
endif()

# Broken input.
execute_process(COMMAND head -c 1000000 "${WORK_DIR}/takes.wav" OUTPUT_FILE "${WORK_DIR}/short.wav")
run(1 "${TOOL}" monolith "${map}" short.wav broken)
if(NOT ERR MATCHES "is too short")
    message(FATAL_ERROR "a short render is not reported:\n${ERR}")
endif()

file(READ "${map}" text)
string(REPLACE "MonolithOffset=\"110592\"" "MonolithOffset=\"110000\"" text "${text}")
file(WRITE "${WORK_DIR}/moved.xml" "${text}")
run(1 "${TOOL}" monolith moved.xml takes.wav broken)
if(NOT ERR MATCHES "sample 1 of the map does not lie where the monolith puts it")
    message(FATAL_ERROR "a map that does not match the monolith is not reported:\n${ERR}")
endif()
if(EXISTS "${WORK_DIR}/broken/DemoPiano.ch1" OR EXISTS "${WORK_DIR}/broken/DemoPiano.ch1.partial")
    message(FATAL_ERROR "a failed run left a monolith behind")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "demo sample tool: map up to date, monolith deterministic and faithful, broken input refused")
