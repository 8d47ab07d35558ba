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

# Each case: a prefetching function (mangled) and the fewest prefetch instructions of its own it
# keeps, unless it calls another prefetching function (itself a case).
set(cases
    "_ZNK5tovel21StreamingSamplerVoice17prefetchNextBlockEv 2"
    "_ZNK5tovel21ModulatorSamplerVoice15prefetchSamplesEv 2"
    "_ZNK5tovel21ModulatorSamplerVoice15prefetchStateOfERKNS_19ModulatorSynthVoiceE 20"
    "_ZNK5tovel29MultiMicModulatorSamplerVoice15prefetchSamplesEv 19"
    "_ZNK5tovel29MultiMicModulatorSamplerVoice15prefetchStateOfERKNS_19ModulatorSynthVoiceE 20")
foreach(line IN LISTS cases)
    string(REPLACE " " ";" entry "${line}")
    list(GET entry 0 symbol)
    list(GET entry 1 fewest)
    execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "--disassemble=${symbol}" "${BINARY}"
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    if(NOT code EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} exited ${code}\n${err}")
    endif()
    if(NOT out MATCHES "<${symbol}>:")
        message(FATAL_ERROR "${BINARY} has no ${symbol}")
    endif()
    string(REGEX MATCHALL "\tprefetch[a-z0-9]* " found "${out}")
    list(LENGTH found count)
    # A call or jump to the start of another function whose name holds "prefetch".
    if(count LESS fewest AND NOT out MATCHES "(call|jmp)[^<\n]*<[^>+\n]*prefetch[^>+\n]*>")
        message(SEND_ERROR "${symbol} keeps ${count} prefetches, fewer than ${fewest}:\n${out}")
    endif()
endforeach()
