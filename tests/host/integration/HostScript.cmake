# Shared by the integration scripts that drive velmora-vsthost.
#   HOST          the host executable
#   HOST_ENV      optional "NAME=value" entries the host runs with
#   HOST_TIMEOUT  seconds one host run may take (default 60)

if(NOT DEFINED HOST_TIMEOUT)
    set(HOST_TIMEOUT 60)
endif()

# Runs the host; fails unless it exits with the expected code. Leaves stdout in OUT.
function(run_host expected_code)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${HOST_ENV} "${HOST}" ${ARGN}
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT ${HOST_TIMEOUT})
    if(NOT code STREQUAL "${expected_code}")
        message(FATAL_ERROR "velmora-vsthost ${ARGN}\nexited ${code}, expected ${expected_code}\nstdout:\n${out}\nstderr:\n${err}")
    endif()
    set(OUT "${out}" PARENT_SCOPE)
endfunction()

function(expect_output text)
    string(FIND "${OUT}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "expected '${text}' in:\n${OUT}")
    endif()
endfunction()

# Fails unless two renders are identical; on a difference both WAVs stay where they are and the
# message says where they part.
function(expect_identical_renders first second what)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${first}" "${second}" RESULT_VARIABLE differ)
    if(differ)
        execute_process(COMMAND "${HOST}" compare "${first}" "${second}" OUTPUT_VARIABLE where ERROR_VARIABLE where TIMEOUT ${HOST_TIMEOUT})
        message(FATAL_ERROR "${what}: ${where}kept: ${first} ${second}")
    endif()
endfunction()
