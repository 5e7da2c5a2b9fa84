# SPDX-License-Identifier: MIT
# libombrel.so exports the C API and nothing else, each function under the
# version node its header says (OMBREL_1, or OMBREL_1.N for one marked
# "Since 1.N."); every function of the 1.1 header is still there, under
# OMBREL_1; and the library holds none of the plug-in's window code.
#   cmake -DLIBRARY=... -DHEADER=... -DOLD_HEADER=... -DREADELF=... -DNM=... -P check_exports.cmake
cmake_minimum_required(VERSION 3.24)
include(${CMAKE_CURRENT_LIST_DIR}/CApiSymbols.cmake)

set(problems "")
ombrel_header_functions("${HEADER}" now)
ombrel_header_functions("${OLD_HEADER}" old)
ombrel_dynamic_symbols("${READELF}" "${LIBRARY}" symbols)

set(expected "")
foreach(name IN LISTS now)
  list(APPEND expected "D|${name}@@${now_NODE_${name}}")
endforeach()
foreach(name IN LISTS old)
  if(NOT name IN_LIST now)
    list(APPEND problems "${name} of the 1.1 header is gone from the header")
  elseif(NOT now_NODE_${name} STREQUAL "OMBREL_1")
    list(APPEND problems "${name} of the 1.1 header is marked ${now_NODE_${name}}, not OMBREL_1")
  endif()
endforeach()

set(defined "")
foreach(symbol IN LISTS symbols)
  if(symbol MATCHES "^D\\|")
    list(APPEND defined "${symbol}")
    if(NOT symbol IN_LIST expected)
      list(APPEND problems "exported but not in the header as such: ${symbol}")
    endif()
  endif()
endforeach()
foreach(symbol IN LISTS expected)
  if(NOT symbol IN_LIST defined)
    list(APPEND problems "not exported: ${symbol}")
  endif()
endforeach()

# What the Winamp plug-in alone uses of the platform.
execute_process(COMMAND ${NM} --demangle "${LIBRARY}" OUTPUT_VARIABLE all RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${LIBRARY}")
endif()
foreach(plugin_only showMessageBox postMessage startThread waitForThread terminateThread)
  if(all MATCHES "platform::${plugin_only}\\(")
    list(APPEND problems "the library holds platform::${plugin_only}")
  endif()
endforeach()

list(LENGTH now count)
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "libombrel's exports:\n  ${text}")
endif()
message(STATUS "${count} functions exported, each in its node; 1.1's all under OMBREL_1")
