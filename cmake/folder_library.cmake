# tagmill_folder_library(NAME [LINK item...] [EXCLUDE file...])
#
# The target of one source folder: every .cpp, .h and .ui file of the calling folder (not of its
# subfolders) as a static library NAME that links the given items. Headers are included by their path
# below src/, and the folder may include only its own headers and those of the folders whose targets it
# links (directly or through them): cmake/check_includes.cmake fails the build otherwise.
include("${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake")

function(tagmill_folder_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINK;EXCLUDE")
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
         "${CMAKE_CURRENT_SOURCE_DIR}/*.ui")
    foreach(f ${arg_EXCLUDE})
        list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${f}")
    endforeach()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${arg_LINK})
    tagmill_check_includes(${name})
endfunction()
