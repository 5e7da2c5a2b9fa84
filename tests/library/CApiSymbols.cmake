# SPDX-License-Identifier: MIT
# What the C API tests read from headers and ELF files (included by
# check_abi.cmake and check_exports.cmake).

# The functions a header declares (its OMBREL_API lines) into `out`, and for
# each the node it belongs to into `out`_NODE_<name>: OMBREL_1.N when the
# comment before it says "Since 1.N.", else OMBREL_1.
function(ombrel_header_functions header out)
  file(READ "${header}" text)
  set(names "")
  set(rest "${text}")
  while(TRUE)
    string(FIND "${rest}" "\nOMBREL_API " at)
    if(at EQUAL -1)
      break()
    endif()
    # The comment of a declaration: what follows the declaration before it.
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(FIND "${before}" ";" last_end REVERSE)
    if(NOT last_end EQUAL -1)
      math(EXPR last_end "${last_end} + 1")
      string(SUBSTRING "${before}" ${last_end} -1 before)
    endif()
    math(EXPR at "${at} + 12")
    string(SUBSTRING "${rest}" ${at} -1 rest)
    string(REGEX MATCH "^[^(;]*[ *](ombrel_[a-z0-9_]+)\\(" declaration "${rest}")
    if(NOT declaration)
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    list(APPEND names ${name})
    set(node OMBREL_1)
    if(before MATCHES "Since 1\\.([0-9]+)\\.")
      set(node "OMBREL_1.${CMAKE_MATCH_1}")
    endif()
    set(${out}_NODE_${name} ${node} PARENT_SCOPE)
  endwhile()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The dynamic symbols of an ELF file with their versions into `out`, one
# entry a symbol: "U|name@NODE" for one it needs from elsewhere, "D|name" for
# one it defines ("name@@NODE" when it has a version). The version nodes'
# own entries are left out.
function(ombrel_dynamic_symbols readelf file out)
  execute_process(COMMAND ${readelf} --dyn-syms --wide "${file}" OUTPUT_VARIABLE table RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${readelf} cannot read ${file}")
  endif()
  string(REPLACE "\n" ";" lines "${table}")
  set(symbols "")
  foreach(line IN LISTS lines)
    # Num: Value Size Type Bind Vis Ndx Name
    if(NOT line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9a-fx]+ [A-Z_]+ +[A-Z_]+ +[A-Z_]+ +([A-Z0-9]+) +([^ ]+)")
      continue()
    endif()
    set(section "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(section STREQUAL "ABS")
      continue()
    elseif(section STREQUAL "UND")
      list(APPEND symbols "U|${name}")
    else()
      list(APPEND symbols "D|${name}")
    endif()
  endforeach()
  set(${out} ${symbols} PARENT_SCOPE)
endfunction()
