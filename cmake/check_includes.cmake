# tagmill_check_includes(TARGET [LINKED_TARGET...])
#
# Fails the build of TARGET when one of its sources includes a header from src/ that is part neither of
# TARGET nor of the targets it links. Qt's own headers need no such check: a target only sees the
# modules it links. Generated headers (ui_*.h, *.moc) are not ours to check.
#
# Run as a script (cmake -P) this file does the check itself, for the lists written at configure time.

if(CMAKE_SCRIPT_MODE_FILE)
    cmake_minimum_required(VERSION 3.25)
    include("${LISTS}")
    set(failures "")
    foreach(source ${SOURCES})
        file(STRINGS "${source}" lines REGEX "^#include \"")
        foreach(line ${lines})
            string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
            if(header MATCHES "^ui_.*\\.h$" OR header MATCHES "\\.moc$" OR NOT EXISTS "${SOURCE_ROOT}/${header}")
                continue()
            endif()
            if(NOT "${SOURCE_ROOT}/${header}" IN_LIST ALLOWED)
                string(APPEND failures "\n  ${source}: \"${header}\"")
            endif()
        endforeach()
    endforeach()
    if(failures)
        set(others "")
        if(LINKED)
            string(REPLACE ";" ", " others " and those of ${LINKED}")
        endif()
        message(FATAL_ERROR "${TARGET} may include only its own headers${others}:${failures}")
    endif()
    file(TOUCH "${STAMP}")
    return()
endif()

function(tagmill_check_includes target)
    set(sources "")
    set(allowed "")
    foreach(t ${target} ${ARGN})
        get_target_property(files ${t} SOURCES)
        foreach(f ${files})
            get_filename_component(f "${f}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
            list(APPEND allowed "${f}")
            if(t STREQUAL target AND f MATCHES "\\.(h|cpp)$")
                list(APPEND sources "${f}")
            endif()
        endforeach()
    endforeach()
    set(dir "${CMAKE_BINARY_DIR}/check_includes")
    string(CONCAT lists "set(TARGET ${target})\nset(LINKED \"${ARGN}\")\n"
           "set(SOURCE_ROOT \"${CMAKE_SOURCE_DIR}/src\")\nset(SOURCES \"${sources}\")\n"
           "set(ALLOWED \"${allowed}\")\nset(STAMP \"${dir}/${target}.stamp\")\n")
    # Rewritten only when it changes, so the check runs again only when it has something new to check.
    file(CONFIGURE OUTPUT "${dir}/${target}.cmake" CONTENT "${lists}" @ONLY)
    add_custom_command(OUTPUT "${dir}/${target}.stamp"
                       COMMAND ${CMAKE_COMMAND} -DLISTS=${dir}/${target}.cmake -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
                       DEPENDS ${sources} "${dir}/${target}.cmake" ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
                       COMMENT "Checking the includes of ${target}" VERBATIM)
    add_custom_target(${target}_includes DEPENDS "${dir}/${target}.stamp")
    add_dependencies(${target} ${target}_includes)
endfunction()
