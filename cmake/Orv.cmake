# Build helpers shared by every module.

# FFmpeg, found once for every module: link PkgConfig::ORV_FFMPEG.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORV_FFMPEG REQUIRED IMPORTED_TARGET GLOBAL
  libavformat libavcodec libavutil libswscale libswresample libavfilter)

# Adds DIR when it has a CMakeLists.txt, else each sub-folder that has one
# (recursively); tests/ folders are added by their module.
function(orv_add_module_dirs dir)
  if(NOT IS_DIRECTORY ${dir})
    return()
  endif()
  if(EXISTS ${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true ${dir}/*)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(name ${child} NAME)
    if(IS_DIRECTORY ${child} AND NOT name STREQUAL "tests")
      orv_add_module_dirs(${child})
    endif()
  endforeach()
endfunction()

# res/program/* goes to the program folder itself, the rest of res/ to bin/res/.
function(orv_copy_resources)
  set(src ${CMAKE_SOURCE_DIR}/res)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${src}/*)
  set(outputs)
  foreach(f ${files})
    file(RELATIVE_PATH rel ${src} ${f})
    if(rel MATCHES "^program/(.*)$")
      set(out ${ORV_BIN_DIR}/${CMAKE_MATCH_1})
    else()
      set(out ${ORV_BIN_DIR}/res/${rel})
    endif()
    add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${out}
                       DEPENDS ${f} COMMENT "" VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(orv_resources ALL DEPENDS ${outputs})
endfunction()

# Writes the file-version note (four 16-bit numbers) into TARGET.
function(orv_file_version target)
  set(ver ${ARGN})
  if(NOT ver)
    set(ver ${PROJECT_VERSION})
  endif()
  string(REPLACE "." ";" parts ${ver})
  list(LENGTH parts n)
  while(n LESS 4)
    list(APPEND parts 0)
    list(LENGTH parts n)
  endwhile()
  list(GET parts 0 a)
  list(GET parts 1 b)
  list(GET parts 2 c)
  list(GET parts 3 d)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_note.c)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version_note.c.in ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
  set_source_files_properties(${out} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# The sources of TARGET as absolute paths into VAR, for a variant built from the same files
# (another compiler flag, a sanitizer); TARGET must be defined already.
function(orv_target_sources var target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(out)
  foreach(s ${srcs})
    if(NOT IS_ABSOLUTE ${s})
      set(s ${dir}/${s})
    endif()
    list(APPEND out ${s})
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

# What nearly every test includes, parsed once into a precompiled header that every test
# executable reuses (a test's own flags that differ only make it parse the headers itself).
find_path(ORV_JSONCPP_INCLUDE json/json.h PATH_SUFFIXES jsoncpp REQUIRED)
# Flags of the tests' own code, after the build's (the sanitizer trees leave out its debug
# information, a fifth of their build time; their reports still name the functions).
set(ORV_TEST_FLAGS "" CACHE STRING "compile flags of the tests' own code")
separate_arguments(ORV_TEST_FLAG_LIST UNIX_COMMAND "${ORV_TEST_FLAGS}")
add_library(orv_test_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_compile_options(orv_test_pch PRIVATE ${ORV_TEST_FLAG_LIST})
target_link_libraries(orv_test_pch PRIVATE GTest::gtest GTest::gmock)
target_include_directories(orv_test_pch SYSTEM PRIVATE ${ORV_JSONCPP_INCLUDE})
target_compile_definitions(orv_test_pch PRIVATE _REENTRANT)
target_precompile_headers(orv_test_pch PRIVATE
  <gtest/gtest.h> <gmock/gmock.h> <json/json.h>
  <algorithm> <atomic> <chrono> <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <functional>
  <map> <memory> <mutex> <set> <sstream> <string> <thread> <vector>
  <fcntl.h> <signal.h> <sys/stat.h> <sys/wait.h> <unistd.h>)

# A GoogleTest executable in build/tests, registered with CTest.
#   orv_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [ENV ...] [TIMEOUT s] [RESOURCE_LOCK ...])
function(orv_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV;RESOURCE_LOCK" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # Compiled as the precompiled header was (position-independent, as Qt's code must be anyway).
  target_precompile_headers(${T_NAME} REUSE_FROM orv_test_pch)
  target_include_directories(${T_NAME} SYSTEM PRIVATE ${ORV_JSONCPP_INCLUDE})
  target_compile_definitions(${T_NAME} PRIVATE _REENTRANT)
  # The header's macros no longer count as a system header's: `if (c) EXPECT_...;` is fine.
  target_compile_options(${T_NAME} PRIVATE -fPIC -Wno-dangling-else ${ORV_TEST_FLAG_LIST})
  set_target_properties(${T_NAME} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${ORV_TEST_DIR}
    INSTALL_RPATH "$ORIGIN/../bin;$ORIGIN")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${ORV_TEST_DIR})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "ORV_BIN_DIR=${ORV_BIN_DIR};ORV_SOURCE_DIR=${CMAKE_SOURCE_DIR};ORV_TEST_DIR=${ORV_TEST_DIR};${T_ENV}")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()

# A helper program for tests, built into build/tests.
function(orv_add_test_helper name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${ORV_TEST_DIR}
    INSTALL_RPATH "$ORIGIN/../bin;$ORIGIN")
endfunction()

# A Google Benchmark executable in build/bench (not run by CTest); TIMED: a timed run of
# the real thing with a main of its own (no Google Benchmark).
#   orv_add_benchmark(name [TIMED] SOURCES ... LIBS ...)
function(orv_add_benchmark name)
  cmake_parse_arguments(B "TIMED" "" "SOURCES;LIBS" ${ARGN})
  if(NOT B_TIMED AND NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  if(B_TIMED)
    target_link_libraries(${name} PRIVATE ${B_LIBS} Threads::Threads)
  else()
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  endif()
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
    INSTALL_RPATH "$ORIGIN/../bin;$ORIGIN")
endfunction()
