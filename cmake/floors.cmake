# The floors: one static library per folder (zandrel_library), each allowed to use only the
# libraries it declares with target_link_libraries and those they declare in turn. The
# declarations are the one table; zandrel_check_floors() holds every library to it in the
# default build:
#  - includes: a file of the folder that includes "x/..." of a floor it doesn't declare fails
#    the build (floorincludes.cmake), before the library compiles;
#  - calls: the whole archive is linked into a stub program with nothing but the libraries it
#    declares (floors/<library>_floor), so a call into any other floor is an undefined
#    reference. The sanitizer flags of the build apply to that link as to every other.
set(zandrel_floors_dir ${CMAKE_CURRENT_LIST_DIR})

function(zandrel_library name)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set_target_properties(${name} PROPERTIES ZANDREL_FOLDER ${folder})
    set_property(GLOBAL APPEND PROPERTY ZANDREL_LIBRARIES ${name})
endfunction()

# The floor folders below a library: what it links and, from there on, what each links PUBLIC
# (a PRIVATE link stays its library's own business and gives no one else its headers).
function(zandrel_floors_below name out)
    get_property(libraries GLOBAL PROPERTY ZANDREL_LIBRARIES)
    get_target_property(queue ${name} LINK_LIBRARIES)
    set(seen)
    set(folders)
    while(queue)
        list(POP_FRONT queue dep)
        if(dep IN_LIST libraries AND NOT dep IN_LIST seen)
            list(APPEND seen ${dep})
            get_target_property(folder ${dep} ZANDREL_FOLDER)
            list(APPEND folders ${folder})
            get_target_property(more ${dep} INTERFACE_LINK_LIBRARIES)
            if(more)
                list(APPEND queue ${more})
            endif()
        endif()
    endwhile()
    set(${out} ${folders} PARENT_SCOPE)
endfunction()

# A program links only when every symbol is found, and --whole-archive takes in every object of
# the library, needed or not. GNU ld, gold and lld do both; elsewhere (macOS, Windows) the call
# check is left out and the include check alone runs.
include(CheckCXXSourceCompiles)
if(UNIX AND NOT APPLE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -Wl,--whole-archive -Wl,--no-whole-archive)
    check_cxx_source_compiles("int main() { return 0; }" ZANDREL_LINKER_WHOLE_ARCHIVE)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()

# Call after every floor's add_subdirectory().
function(zandrel_check_floors)
    get_property(libraries GLOBAL PROPERTY ZANDREL_LIBRARIES)
    set(floors)
    foreach(name ${libraries})
        get_target_property(folder ${name} ZANDREL_FOLDER)
        list(APPEND floors ${folder})
    endforeach()

    if(ZANDREL_LINKER_WHOLE_ARCHIVE)
        add_library(zandrel_floormain OBJECT ${zandrel_floors_dir}/floormain.cpp)
        set_target_properties(zandrel_floormain PROPERTIES AUTOMOC OFF)
    endif()

    foreach(name ${libraries})
        get_target_property(folder ${name} ZANDREL_FOLDER)
        zandrel_floors_below(${name} below)
        set(allowed ${folder} ${below})
        string(REPLACE ";" "/ " shown "${allowed}/")

        # By folder, not by the library's sources: a file moved in or out is checked where it
        # lands (the glob is renewed when the folder changes). The floors are written to a file
        # that changes only with them, so that a new declaration checks the folder anew.
        file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h
             ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
        set(table ${PROJECT_BINARY_DIR}/${folder}/floor-table.cmake)
        file(GENERATE OUTPUT ${table}
             CONTENT "set(allowed ${allowed})\nset(floors ${floors})\n")
        set(stamp ${PROJECT_BINARY_DIR}/${folder}/includes.checked)
        add_custom_command(OUTPUT ${stamp}
            COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DFOLDER=${folder}
                    -DTABLE=${table} -P ${zandrel_floors_dir}/floorincludes.cmake
            COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
            DEPENDS ${files} ${table} ${zandrel_floors_dir}/floorincludes.cmake
            COMMENT "Includes of ${folder}/ against its floors: ${shown}"
            VERBATIM)
        add_custom_target(${name}_includes DEPENDS ${stamp})
        add_dependencies(${name} ${name}_includes)

        if(ZANDREL_LINKER_WHOLE_ARCHIVE)
            string(REPLACE ";" "," listed "${allowed}")
            add_executable(${name}_floor $<TARGET_OBJECTS:zandrel_floormain>)
            target_link_libraries(${name}_floor PRIVATE -Wl,--whole-archive ${name}
                                  -Wl,--no-whole-archive)
            # It never runs: without its debug information it links faster and smaller.
            target_link_options(${name}_floor PRIVATE -s)
            set_target_properties(${name}_floor PROPERTIES
                RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/floors
                AUTOMOC OFF
                # Names what an undefined reference here means.
                RULE_LAUNCH_LINK "sh ${zandrel_floors_dir}/floorlink.sh ${folder} ${listed}")
        endif()
    endforeach()
endfunction()
