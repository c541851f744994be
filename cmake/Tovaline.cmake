# Helpers shared by the project's CMake files.

# tovaline_test(NAME SOURCES... [LIBS libs...] [LABELS labels...] [TIMEOUT s] [DATA_SERVER] [D3D9])
# A GoogleTest program, registered with CTest as one test. Under the cross-build CTest runs it
# through CMAKE_CROSSCOMPILING_EMULATOR, that is under Wine, and labels it "wine" (`ctest -L
# wine` runs them all). DATA_SERVER: the test starts a data server of its own; a client finds
# any server on the desktop by its class, so such tests never run side by side. D3D9: the test
# draws, starts the gauge or loses the device; labelled "wined3d" and "dxvk", it runs in both
# lanes of scripts/test, with Wine's Direct3D 9 and with DXVK's.
function(tovaline_test name)
    cmake_parse_arguments(T "DATA_SERVER;D3D9" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE ${T_LIBS} gtest tovaline_test_main)
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
    if(WIN32)
        list(APPEND T_LABELS wine)
        # Draws, starts the gauge or loses the device: runs with Wine's Direct3D 9 and DXVK's.
        if(T_D3D9)
            list(APPEND T_LABELS wined3d dxvk)
        endif()
    endif()
    if(T_DATA_SERVER)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK data_server)
    endif()
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

# tovaline_release_program(TARGET)
# A program that goes into the release zip: the linker writes its map beside it (PROGRAM.map),
# from which scripts/notices reads what was linked into it. Beside the map goes the list of
# the files this project builds (PROGRAM.project-files, see tovaline_write_project_files):
# whatever else the map names is others' code and needs a notice.
function(tovaline_release_program target)
    target_link_options(${target} PRIVATE "LINKER:-Map=$<TARGET_FILE:${target}>.map")
    set_property(GLOBAL APPEND PROPERTY TOVALINE_RELEASE_PROGRAMS ${target})
endfunction()

# Every target defined in DIR and below.
function(tovaline_targets_below dir out)
    get_property(found DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(d ${subdirs})
        tovaline_targets_below("${d}" more)
        list(APPEND found ${more})
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The libraries and programs defined in DIR and below that this project builds from its own
# sources (GoogleTest, built from Debian's sources, is not among them).
function(tovaline_own_targets dir out)
    tovaline_targets_below("${dir}" targets)
    set(found "")
    foreach(t ${targets})
        get_target_property(source_dir ${t} SOURCE_DIR)
        get_target_property(type ${t} TYPE)
        string(FIND "${source_dir}/" "${CMAKE_SOURCE_DIR}/" at)
        if(at EQUAL 0 AND type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            list(APPEND found ${t})
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# tovaline_write_project_files()
# Called once every target is defined. Writes PROGRAM.project-files beside each release
# program: "folder PATH", the folder the linker runs in (the map names the build's own files
# relative to it), then "file PATH" for every static library this tree builds and every object
# it compiles for a library or program, resource objects included; each path absolute.
function(tovaline_write_project_files)
    tovaline_own_targets("${CMAKE_SOURCE_DIR}" targets)
    set(lines "folder ${CMAKE_BINARY_DIR}")
    foreach(t ${targets})
        get_target_property(type ${t} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
            string(APPEND lines "\nfile $<TARGET_FILE:${t}>")
        endif()
        string(APPEND lines "$<$<BOOL:$<TARGET_OBJECTS:${t}>>:\nfile $<JOIN:$<TARGET_OBJECTS:${t}>,\nfile >>")
    endforeach()
    get_property(programs GLOBAL PROPERTY TOVALINE_RELEASE_PROGRAMS)
    foreach(p ${programs})
        file(GENERATE OUTPUT "$<TARGET_FILE:${p}>.project-files" CONTENT "${lines}\n" TARGET ${p})
    endforeach()
endfunction()
