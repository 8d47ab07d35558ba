# Drives velmora-vsthost against Kars, a DPF synth from Debian's dpf-plugins-vst, the way a
# person would: info, make-midi, render (twice, to compare) and chunk-roundtrip.
#   cmake -DHOST=<velmora-vsthost> -DWORK_DIR=<scratch folder> -P ThirdPartySynth.cmake

set(PLUGIN /usr/lib/vst/Kars-vst.so)

if(NOT EXISTS "${HOST}")
    message(FATAL_ERROR "velmora-vsthost not found at '${HOST}'")
endif()
if(NOT EXISTS "${PLUGIN}")
    message(FATAL_ERROR "${PLUGIN} is missing: this test needs Debian's dpf-plugins-vst package (apt-get install dpf-plugins-vst)")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

include("${CMAKE_CURRENT_LIST_DIR}/HostScript.cmake")

# A little-endian unsigned integer of `size` bytes at byte `offset` of a hex dump.
function(read_le hex offset size result)
    set(value 0)
    math(EXPR last "${size} - 1")
    foreach(i RANGE ${last} 0 -1)
        math(EXPR at "(${offset} + ${i}) * 2")
        string(SUBSTRING "${hex}" ${at} 2 byte)
        math(EXPR value "(${value} << 8) + 0x${byte}")
    endforeach()
    set(${result} ${value} PARENT_SCOPE)
endfunction()

# info: a mono synth (DPF builds Kars with one output), no chunks.
run_host(0 info "${PLUGIN}")
foreach(line "magic: VstP" "numInputs: 0" "numOutputs: 1" "isSynth: yes" "hasChunks: no" "canReplacing: yes" "effectName: Kars")
    expect_output("${line}\n")
endforeach()

# Three notes over three beats at 120 bpm (1.5 s), plus a one-second tail.
run_host(0 make-midi "${WORK_DIR}/notes.mid" 60:0:1:100 64:1:1:90 67:2:1:110)

run_host(0 render "${PLUGIN}" "${WORK_DIR}/notes.mid" "${WORK_DIR}/first.wav" --tail 1 --block 256)
expect_output("rendered 120000 samples")
if(NOT OUT MATCHES "channel 0 peak ([0-9.]+) rms ([0-9.]+)")
    message(FATAL_ERROR "no level line in:\n${OUT}")
endif()
set(peak "${CMAKE_MATCH_1}")
if(peak LESS_EQUAL 0.01 OR peak GREATER 4)
    message(FATAL_ERROR "implausible peak ${peak}:\n${OUT}")
endif()

# The WAV: RIFF/WAVE, a float format chunk for one channel at 48 kHz, 120000 samples of data.
file(SIZE "${WORK_DIR}/first.wav" file_size)
file(READ "${WORK_DIR}/first.wav" wav HEX)
string(SUBSTRING "${wav}" 0 8 riff)
string(SUBSTRING "${wav}" 16 8 wave)
read_le("${wav}" 4 4 riff_size)
math(EXPR expected_riff_size "${file_size} - 8")
if(NOT riff STREQUAL "52494646" OR NOT wave STREQUAL "57415645" OR NOT riff_size EQUAL expected_riff_size)
    message(FATAL_ERROR "first.wav is not a well-formed RIFF/WAVE file")
endif()

set(offset 12)
set(format "")
set(data_size "")
while(offset LESS file_size)
    math(EXPR id_at "${offset} * 2")
    string(SUBSTRING "${wav}" ${id_at} 8 chunk_id)
    math(EXPR body "${offset} + 8")
    read_le("${wav}" ${offset}+4 4 chunk_size)
    if(chunk_id STREQUAL "666d7420") # "fmt "
        read_le("${wav}" ${body} 2 format)
        read_le("${wav}" ${body}+2 2 channels)
        read_le("${wav}" ${body}+4 4 rate)
        read_le("${wav}" ${body}+14 2 bits)
    elseif(chunk_id STREQUAL "64617461") # "data"
        set(data_size ${chunk_size})
    endif()
    math(EXPR offset "${body} + ${chunk_size} + (${chunk_size} % 2)")
endwhile()
if(NOT format EQUAL 3 OR NOT channels EQUAL 1 OR NOT rate EQUAL 48000 OR NOT bits EQUAL 32 OR NOT data_size EQUAL 480000)
    message(FATAL_ERROR "unexpected WAV layout: format '${format}', ${channels} channel(s), ${rate} Hz, ${bits} bits, ${data_size} data bytes")
endif()

# Same input, same bytes.
run_host(0 render "${PLUGIN}" "${WORK_DIR}/notes.mid" "${WORK_DIR}/second.wav" --tail 1 --block 256)
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK_DIR}/first.wav" "${WORK_DIR}/second.wav" RESULT_VARIABLE differ)
if(differ)
    message(FATAL_ERROR "two renders of the same input differ")
endif()

# Kars keeps no state worth a chunk: the host reports that with exit code 3.
run_host(3 chunk-roundtrip "${PLUGIN}" --midi "${WORK_DIR}/notes.mid")
expect_output("has no chunks")

file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "Kars: info, render (peak ${peak}), determinism and chunk-roundtrip as expected")
