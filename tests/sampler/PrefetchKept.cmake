# The voices' prefetches stay in the built code. GCC counts __builtin_prefetch as no side effect
# and drops the calls of a function made only of prefetches wherever a unity batch puts its body
# beside a caller (the state and samples then come in cold, the output the same), so every
# prefetch goes through tovel::prefetchLine, and the sampler voice's prefetch functions still
# prefetch or call a prefetch.
#   cmake -DSOURCES=<src folder> -DOBJDUMP=<objdump> -DBINARY=<executable linked with the sampler> -P PrefetchKept.cmake

file(GLOB_RECURSE files "${SOURCES}/*.h" "${SOURCES}/*.cpp")
foreach(f IN LISTS files)
    if(f MATCHES "/tools/Prefetch\\.h$")
        continue()
    endif()
    file(STRINGS "${f}" hits REGEX "__builtin_prefetch|_mm_prefetch")
    if(hits)
        message(SEND_ERROR "${f} prefetches without tovel::prefetchLine: ${hits}")
    endif()
endforeach()

foreach(fn "prefetchSamplesEv" "prefetchStateOfERKNS_19ModulatorSynthVoiceE")
    set(symbol "_ZNK5tovel21ModulatorSamplerVoice15${fn}")
    execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "--disassemble=${symbol}" "${BINARY}"
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    if(NOT code EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} exited ${code}\n${err}")
    endif()
    if(NOT out MATCHES "<${symbol}>:")
        message(FATAL_ERROR "${BINARY} has no ${symbol}")
    endif()
    if(NOT out MATCHES "prefetcht0|(call|jmp)[^<\n]*<[^>+\n]*prefetch[^>+\n]*>")
        message(SEND_ERROR "${symbol} no longer prefetches:\n${out}")
    endif()
endforeach()
