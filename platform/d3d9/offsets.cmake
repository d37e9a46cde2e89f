# Writes the offsets table of libd3d9.so: the code offsets of its EndScene, Reset and ResetEx
# implementations for the library's file version, read from the linked file's symbol table.
#   cmake -DNM=... -DLIB=... -DVERSION=a.b.c.d -DOUT=header -P offsets.cmake
execute_process(COMMAND ${NM} -C -S --defined-only ${LIB} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${syms}")
set(names EndScene Reset ResetEx)
set(sigs "orv_d3d9::CDevice::EndScene()"
         "orv_d3d9::CDevice::Reset(D3DPRESENT_PARAMETERS*)"
         "orv_d3d9::CDevice::ResetEx(D3DPRESENT_PARAMETERS*, D3DDISPLAYMODEEX*)")
foreach(i RANGE 2)
  list(GET names ${i} name)
  list(GET sigs ${i} sig)
  set(found "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9a-f]+) ([0-9a-f]+) [tT] (.*)$" AND CMAKE_MATCH_3 STREQUAL "${sig}")
      set(found ${CMAKE_MATCH_1})
      set(size ${CMAKE_MATCH_2})
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "${sig} not found in ${LIB}")
  endif()
  math(EXPR bytes "0x${size}")
  # The patch overwrites the first 16 bytes of the function.
  if(bytes LESS 16)
    message(FATAL_ERROR "${sig} is only ${bytes} bytes long")
  endif()
  math(EXPR off_${name} "0x${found}" OUTPUT_FORMAT HEXADECIMAL)
endforeach()
string(REPLACE "." ", " ver "${VERSION}")
file(WRITE ${OUT}.tmp "// Generated at build time from libd3d9.so: code offsets (from the load address) of
// the EndScene, Reset and ResetEx implementations, for this file version of the library.
#pragma once
#include <cstdint>

struct OrvD3D9Offsets {
  uint16_t version[4];
  uint32_t endScene;
  uint32_t reset;
  uint32_t resetEx;
};

inline constexpr OrvD3D9Offsets kOrvD3D9Offsets = {{${ver}}, ${off_EndScene}, ${off_Reset}, ${off_ResetEx}};
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
file(REMOVE ${OUT}.tmp)
