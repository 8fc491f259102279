# tagmill_check_includes(TARGET)
#
# Fails the build of TARGET when one of its sources includes a header from src/ that is part neither of
# TARGET nor of the project's targets it links. With one folder per target, this keeps every folder from
# including a folder above it. Qt's own headers need no such check: a target only sees the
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

# The project's targets that `target` links, directly or through the targets it links.
function(_tagmill_linked_targets target out)
    set(seen "")
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue t)
        get_target_property(type ${t} TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${t} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(l ${links})
            if(l MATCHES "^tagmill_" AND TARGET ${l} AND NOT l IN_LIST seen)
                list(APPEND seen ${l})
                list(APPEND queue ${l})
            endif()
        endforeach()
    endwhile()
    set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# tagmill_check_includes(TARGET): the sources of TARGET include only headers of TARGET and of the project's
# targets it links, directly or not (call it after the target's links are set).
function(tagmill_check_includes target)
    _tagmill_linked_targets(${target} linked)
    set(sources "")
    set(allowed "")
    foreach(t ${target} ${linked})
        get_target_property(type ${t} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY")
            continue()
        endif()
        get_target_property(files ${t} SOURCES)
        get_target_property(base ${t} SOURCE_DIR)
        foreach(f ${files})
            get_filename_component(f "${f}" ABSOLUTE BASE_DIR "${base}")
            list(APPEND allowed "${f}")
            if(t STREQUAL target AND f MATCHES "\\.(h|cpp)$")
                list(APPEND sources "${f}")
            endif()
        endforeach()
    endforeach()
    set(dir "${CMAKE_BINARY_DIR}/check_includes")
    string(CONCAT lists "set(TARGET ${target})\nset(LINKED \"${linked}\")\n"
           "set(SOURCE_ROOT \"${PROJECT_SOURCE_DIR}/src\")\nset(SOURCES \"${sources}\")\n"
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
