# The sampler voice's prefetch of its next block's samples is still called in the built code: a
# function that only prefetches looks pure to GCC, which then drops its calls wherever a unity
# batch puts it beside a caller (the samples come in cold, a quarter slower, the output the same).
#   cmake -DOBJDUMP=<objdump> -DBINARY=<library or executable with the sampler> -P PrefetchKept.cmake

set(caller _ZNK5tovel21ModulatorSamplerVoice15prefetchSamplesEv)
execute_process(COMMAND "${OBJDUMP}" -d -r --no-show-raw-insn "--disassemble=${caller}" "${BINARY}"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} exited ${code}\n${err}")
endif()
if(NOT out MATCHES "<${caller}>:")
    message(FATAL_ERROR "${BINARY} has no ${caller}")
endif()
if(NOT out MATCHES "prefetchNextBlock")
    message(FATAL_ERROR "${caller} no longer calls prefetchNextBlock:\n${out}")
endif()
