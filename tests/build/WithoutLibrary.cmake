# SPDX-License-Identifier: MIT
# A configure where one library of an optional part (the tests, the
# benchmark) is missing: plain, it succeeds with that part off; asked for the
# part, it stops and names the library. pkg-config is given the system's .pc
# files without the library's (HIDE, a .pc file's name).
cmake_minimum_required(VERSION 3.25)
foreach(variable SOURCE_DIR WORK_DIR HIDE OPTION NAME)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
set(pc_dir ${WORK_DIR}/pkgconfig)
file(MAKE_DIRECTORY ${pc_dir})
execute_process(COMMAND pkg-config --variable pc_path pkg-config
    OUTPUT_VARIABLE pc_path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE ":" ";" pc_path "${pc_path}")
foreach(dir IN LISTS pc_path)
    file(GLOB pcs ${dir}/*.pc)
    foreach(pc IN LISTS pcs)
        get_filename_component(name ${pc} NAME)
        if(NOT name STREQUAL HIDE AND NOT EXISTS ${pc_dir}/${name})
            file(CREATE_LINK ${pc} ${pc_dir}/${name} SYMBOLIC)
        endif()
    endforeach()
endforeach()
set(ENV{PKG_CONFIG_LIBDIR} ${pc_dir})

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/plain -G Ninja
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the plain configure failed without ${HIDE}:\n${output}")
endif()
file(STRINGS ${WORK_DIR}/plain/CMakeCache.txt value REGEX "^${OPTION}:")
if(NOT value STREQUAL "${OPTION}:BOOL=OFF")
    message(FATAL_ERROR "${OPTION} is not off without ${HIDE}: ${value}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/asked -G Ninja
    -D${OPTION}=ON RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "-D${OPTION}=ON configured without ${HIDE}")
endif()
string(REPLACE "\n" " " flat "${output}")
if(NOT flat MATCHES "${OPTION} is on, but these are not installed: [^.]*${NAME}")
    message(FATAL_ERROR "-D${OPTION}=ON without ${HIDE} does not name ${NAME}:\n${output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
