# SPDX-License-Identifier: MIT
# A program built against the 1.1 header and linked to a 1.1 library runs
# unchanged on this library: it needs the 1.1 node alone (OMBREL_1), the
# dynamic loader finds this library for it (nothing else on its path), and
# it prints exactly what the same source built against today's header
# prints.
#   cmake -DOLD=... -DNOW=... -DLIBRARY_DIR=... -DREADELF=... -DDEMO=... -DPACKED=... -P check_abi.cmake
cmake_minimum_required(VERSION 3.24)
include(${CMAKE_CURRENT_LIST_DIR}/CApiSymbols.cmake)

set(problems "")
ombrel_dynamic_symbols("${READELF}" "${OLD}" symbols)
set(needed 0)
foreach(symbol IN LISTS symbols)
  if(symbol MATCHES "^U\\|ombrel_")
    math(EXPR needed "${needed} + 1")
    if(NOT symbol MATCHES "@OMBREL_1$")
      list(APPEND problems "the 1.1 program needs ${symbol}, not a function of OMBREL_1")
    endif()
  endif()
endforeach()
if(needed LESS 17)
  list(APPEND problems "the 1.1 program needs ${needed} functions of the library, not the 17 of 1.1")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${LIBRARY_DIR} LD_TRACE_LOADED_OBJECTS=1 ${OLD}
                OUTPUT_VARIABLE loaded RESULT_VARIABLE rc)
if(NOT loaded MATCHES "libombrel\\.so\\.1 => ${LIBRARY_DIR}/libombrel\\.so\\.1 ")
  list(APPEND problems "the 1.1 program does not load ${LIBRARY_DIR}/libombrel.so.1:\n${loaded}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${LIBRARY_DIR} ${OLD} ${DEMO} ${PACKED}
                OUTPUT_VARIABLE old_output ERROR_VARIABLE old_errors RESULT_VARIABLE old_rc)
execute_process(COMMAND ${NOW} ${DEMO} ${PACKED}
                OUTPUT_VARIABLE now_output ERROR_VARIABLE now_errors RESULT_VARIABLE now_rc)
if(NOT old_rc EQUAL 0)
  list(APPEND problems "the 1.1 program failed (${old_rc}): ${old_errors}")
endif()
if(NOT now_rc EQUAL 0)
  list(APPEND problems "the program built today failed (${now_rc}): ${now_errors}")
endif()
if(NOT old_output STREQUAL now_output)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/abi-1.1.out "${old_output}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/abi-now.out "${now_output}")
  list(APPEND problems "the two programs print different things: diff ${CMAKE_CURRENT_BINARY_DIR}/abi-1.1.out abi-now.out")
endif()
if(NOT old_output MATCHES "open demo\\.dtm: 0 \\(\\)\ninfo 0:" OR NOT old_output MATCHES "open demo-packed\\.dtm: 0")
  list(APPEND problems "the 1.1 program did not play the demo files:\n${old_output}")
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "a 1.1 program on this library:\n  ${text}")
endif()
message(STATUS "the 1.1 program needs OMBREL_1 alone (${needed} functions) and runs unchanged on ${LIBRARY_DIR}")
