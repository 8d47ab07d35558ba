# The plug-in's editor as the host shows it, read back from the PNG the host writes: the
# interface's size, no sample buttons with the samples installed, and in an empty HOME the
# install buttons standing out of the darkened rest. Without a display the host runs under
# xvfb-run.
#   cmake -DHOST=<velmora-vsthost> -DPLUGIN=<Velmora.so> -DSOURCE_DIR=<repository>
#         -DBUILD_DIR=<build folder> -DDEMO_CACHE=<sample cache> -DWORK_DIR=<scratch folder>
#         -P EditorPicture.cmake

find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/empty" "${WORK_DIR}/installed")

set(launcher)
if("$ENV{DISPLAY}" STREQUAL "")
    find_program(XVFB_RUN xvfb-run REQUIRED)
    set(launcher "${XVFB_RUN}" -a)
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E env "HOME=${WORK_DIR}/installed" "VELMORA_DEMO_CACHE=${DEMO_CACHE}"
        bash "${SOURCE_DIR}/scripts/install-demo-samples.sh" "${BUILD_DIR}"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(code)
    message(FATAL_ERROR "installing the demo samples failed (${code}):\n${out}\n${err}")
endif()

foreach(home_and_expect "empty;darkened" "installed;clear")
    list(GET home_and_expect 0 home)
    list(GET home_and_expect 1 expect)
    set(png "${WORK_DIR}/${home}.png")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "HOME=${WORK_DIR}/${home}" ${launcher} "${HOST}" editor "${PLUGIN}" "${png}"
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    if(code OR NOT EXISTS "${png}")
        message(FATAL_ERROR "velmora-vsthost editor (${home} HOME) exited ${code}:\n${out}\n${err}")
    endif()
    execute_process(COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_LIST_DIR}/read_png.py" "${png}" 600 120 ${expect}
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(code)
        message(FATAL_ERROR "${out}${err}")
    endif()
    message(STATUS "${out}")
endforeach()
