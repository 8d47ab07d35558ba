# Compiles files into a target as constant byte arrays (the trained dictionaries, the embedded
# instrument data). A plain CMake script writes the source at build time, so no outside tool is
# needed on any platform, and the arrays are rebuilt when a file changes.
#
#   velmora_embed_files(<target> NAME <header name> NAMESPACE <c++ namespace>
#                       FILES <symbol>=<path> ...)
#
# makes <NAME>.h (declarations, on the target's include path) and <NAME>.cpp with, per file,
#   extern const unsigned char <symbol>[];  extern const std::size_t <symbol>Size;

set(VELMORA_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/VelmoraEmbedScript.cmake")

function(velmora_embed_files target)
    cmake_parse_arguments(ARG "" "NAME;NAMESPACE" "FILES" ${ARGN})

    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}")
    set(out_cpp "${out_dir}/${ARG_NAME}.cpp")
    set(out_h "${out_dir}/${ARG_NAME}.h")

    set(entries "")
    set(depends "")
    foreach(entry IN LISTS ARG_FILES)
        string(FIND "${entry}" "=" eq)
        string(SUBSTRING "${entry}" 0 ${eq} symbol)
        math(EXPR start "${eq} + 1")
        string(SUBSTRING "${entry}" ${start} -1 path)
        get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND depends "${path}")
        # "|" separates the entries: a CMake list would not survive the command line.
        if(entries STREQUAL "")
            set(entries "${symbol}=${path}")
        else()
            set(entries "${entries}|${symbol}=${path}")
        endif()
    endforeach()

    add_custom_command(
        OUTPUT "${out_cpp}" "${out_h}"
        COMMAND "${CMAKE_COMMAND}" "-DOUT_CPP=${out_cpp}" "-DOUT_H=${out_h}" "-DNAMESPACE=${ARG_NAMESPACE}"
                "-DENTRIES=${entries}" -P "${VELMORA_EMBED_SCRIPT}"
        DEPENDS ${depends} "${VELMORA_EMBED_SCRIPT}"
        COMMENT "Embedding ${ARG_NAME}"
        VERBATIM)

    target_sources(${target} PRIVATE "${out_cpp}" "${out_h}")
    target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()
