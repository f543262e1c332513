# SPDX-License-Identifier: MIT
# The layer check run on copies of the framework, each with one include
# planted that it must refuse: a room reaching up or across, a layer
# reaching past another's face, a layer reaching up, and a circle between
# two files.
cmake_minimum_required(VERSION 3.25)
foreach(required FRAMEWORK_DIR WORK_DIR LAYERS_SCRIPT)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "${required} is not set")
    endif()
endforeach()

# file, include planted in it, what the check must say
set(cases
    "graphics/memory/ThreadPool.cpp|graphics/jpeg/DecodeJpeg.h|reaches from memory up into jpeg"
    "graphics/jpeg/bands/baseline/McuParser.cpp|graphics/TBitmap.h|reaches from jpeg/bands/baseline up into the root"
    "graphics/jpeg/bands/RowClaims.cpp|graphics/jpeg/bands/baseline/JpegScan.h|reaches from jpeg/bands up into jpeg/bands/baseline"
    "graphics/jpeg/bands/progressive/ProgressiveIndex.cpp|graphics/jpeg/bands/baseline/JpegScan.h|reaches from jpeg/bands/progressive up into jpeg/bands/baseline"
    "controls/TImage.cpp|graphics/jpeg/DecodeJpeg.h|reaches past graphics's face"
    "graphics/TBitmap.cpp|controls/TImage.h|reaches from graphics into controls"
    "graphics/jpeg/bands/baseline/JpegScan.h|graphics/jpeg/bands/baseline/McuParser.h|circle: .*graphics/jpeg/bands/baseline/JpegScan"
)
foreach(entry IN LISTS cases)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 file)
    list(GET entry 1 planted)
    list(GET entry 2 expected)
    set(copy ${WORK_DIR}/planted)
    file(REMOVE_RECURSE ${copy})
    file(COPY ${FRAMEWORK_DIR}/ DESTINATION ${copy})
    if(NOT EXISTS ${copy}/${file})
        message(SEND_ERROR "${file} is gone: plant the include elsewhere")
        continue()
    endif()
    file(APPEND ${copy}/${file} "#include \"${planted}\"\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -DFRAMEWORK_DIR=${copy} -P ${LAYERS_SCRIPT}
        RESULT_VARIABLE result ERROR_VARIABLE said OUTPUT_QUIET)
    string(REGEX REPLACE "[ \n]+" " " said "${said}")
    if(result EQUAL 0)
        message(SEND_ERROR "${planted} in ${file} passed the check")
    elseif(NOT said MATCHES "${expected}")
        message(SEND_ERROR "${planted} in ${file}: the check said \"${said}\"")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR}/planted)
