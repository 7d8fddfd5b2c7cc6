# Fails when a file of one floor's folder includes a header of a floor it doesn't declare.
# Run by the build (cmake/floors.cmake) as
#   cmake -DROOT=<repository> -DFOLDER=board -DTABLE=<build>/board/floor-table.cmake
#         -P floorincludes.cmake
# where TABLE sets `allowed` (the folder and the floors below it) and `floors` (every floor).
# Only the floors' own folders count: Qt, the standard library, zlib and QCustomPlot come in
# through names that are no floor. "../x/..." is read as "x/...", so a relative path doesn't
# slip past.
cmake_minimum_required(VERSION 3.16)
include(${TABLE})
string(REPLACE ";" "/, " allowed_text "${allowed}/")

file(GLOB files ${ROOT}/${FOLDER}/*.h ${ROOT}/${FOLDER}/*.cpp)
set(wrong 0)
foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(include ${includes})
        if(NOT include MATCHES "include[ \t]*[\"<]((\\.\\./)*([A-Za-z0-9_]+)/[^\">]*)")
            continue()
        endif()
        set(path "${CMAKE_MATCH_1}")
        set(floor "${CMAKE_MATCH_3}")
        if(NOT floor IN_LIST floors OR floor IN_LIST allowed)
            continue()
        endif()
        # The line number, for an editor to jump to.
        file(READ ${file} text)
        string(FIND "${text}" "${include}" at)
        string(SUBSTRING "${text}" 0 ${at} before)
        string(REGEX MATCHALL "\n" breaks "${before}")
        list(LENGTH breaks line)
        math(EXPR line "${line} + 1")
        message("${file}:${line}: error: includes ${path} of ${floor}/, a floor that "
                "${FOLDER}/ doesn't declare; ${FOLDER}/ may include only ${allowed_text}")
        math(EXPR wrong "${wrong} + 1")
    endforeach()
endforeach()
if(wrong)
    message(FATAL_ERROR "${FOLDER}/ includes ${wrong} header(s) from a floor it doesn't declare. "
                        "Declare the floor in ${FOLDER}/CMakeLists.txt (target_link_libraries) if "
                        "it is below ${FOLDER}/, or move the code to the floor it belongs on.")
endif()
