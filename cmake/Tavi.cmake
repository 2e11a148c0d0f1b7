# tavi_component(NAME SOURCE...)
# Compiles one folder of libGLES_tavi.so as the object library tavi_NAME.
function(tavi_component name)
    add_library(tavi_${name} OBJECT ${ARGN})
    target_link_libraries(tavi_${name} PUBLIC tavi_tables tavi_platform)
    target_compile_options(tavi_${name} PRIVATE
        "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti;-ffunction-sections>")
    target_link_libraries(GLES_tavi PRIVATE tavi_${name})
endfunction()

# tavi_generate(RESULT TEMPLATE [TABLE FILE] [SHARDS N])
# Expands TEMPLATE (see tables/generate.py) at build time and appends the files made to the list
# RESULT. "dir/name.h.in" becomes "dir/name.h" on the include path.
function(tavi_generate result template)
    cmake_parse_arguments(arg "" "TABLE;SHARDS" "" ${ARGN})
    get_filename_component(template ${template} ABSOLUTE)
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${template})
    string(REGEX REPLACE "\\.in$" "" output ${PROJECT_BINARY_DIR}/generated/${path})

    set(outputs ${output})
    if(arg_SHARDS)
        set(outputs)
        foreach(shard RANGE 1 ${arg_SHARDS})
            string(REGEX REPLACE "(\\.[^.]+)$" "_${shard}\\1" file ${output})
            list(APPEND outputs ${file})
        endforeach()
    endif()
    if(arg_TABLE)
        get_filename_component(table ${arg_TABLE} ABSOLUTE)
        set(table_option --table ${table})
    endif()

    set(generator ${PROJECT_SOURCE_DIR}/tables/generate.py)
    add_custom_command(
        OUTPUT ${outputs}
        COMMAND Python3::Interpreter ${generator} ${table_option} ${template} ${outputs}
        DEPENDS ${generator} ${PROJECT_SOURCE_DIR}/tables/entry_points.table ${template} ${table}
        COMMENT "Expanding ${path}"
        VERBATIM)
    set(${result} ${${result}} ${outputs} PARENT_SCOPE)
endfunction()
