# Helpers shared by every module of the build.

# w95_deliverable(TARGET WINDOWS_NAME)
# Gives a program or shared library of the system the file name it carries on
# Windows (zrcmgr.exe, RECBASE.dll), with that name as SONAME for libraries.
function(w95_deliverable target winname)
  get_target_property(kind ${target} TYPE)
  string(REGEX MATCH "^[^.]+" base ${winname})
  string(REGEX MATCH "\\.[^.]+$" ext ${winname})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${base} PREFIX "" SUFFIX ${ext})
  if(kind STREQUAL "SHARED_LIBRARY")
    target_link_options(${target} PRIVATE "LINKER:-soname,${winname}")
  endif()
  set_property(GLOBAL APPEND PROPERTY W95_DELIVERABLES ${target})
endfunction()

# w95_test(NAME name SOURCES ... [LIBS ...] LABELS ...)
# A GoogleTest binary registered with CTest; each test carries the module's
# labels so one area can be run alone (ctest -L recbase).
function(w95_test)
  if(NOT W95_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Properties are set from a file of our own that CTest reads after the
  # discovered list, because gtest_discover_tests cannot carry list values
  # (two labels, two variables) in its PROPERTIES.
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST TEST_LIST ${T_NAME}_TESTS)
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_props.cmake)
  file(WRITE ${props}
    "if(${T_NAME}_TESTS)\n"
    "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABELS}\" TIMEOUT ${T_TIMEOUT}\n"
    "    ENVIRONMENT \"W95_BIN_DIR=${W95_BIN_DIR}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# w95_fuzz(NAME name SOURCES ... [LIBS ...] [CORPUS dir] LABELS ...)
# A fuzz target defines LLVMFuzzerTestOneInput. With W95_FUZZ (clang) it is
# built as a libFuzzer binary; in every build it is also a CTest test that
# replays its corpus and a bounded run of deterministic random inputs, so the
# parsers of outside input meet hostile data under the sanitizers on each run.
function(w95_fuzz)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(W95_FUZZ)
    add_executable(${F_NAME}_fuzzer ${F_SOURCES})
    target_compile_options(${F_NAME}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME}_fuzzer PRIVATE ${F_LIBS})
  endif()
  if(W95_TESTS)
    add_executable(${F_NAME}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${F_NAME}_replay PRIVATE ${F_LIBS})
    set_target_properties(${F_NAME}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(corpus "")
    if(F_CORPUS)
      set(corpus ${F_CORPUS})
    endif()
    add_test(NAME fuzz.${F_NAME} COMMAND ${F_NAME}_replay ${corpus})
    set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS "${F_LABELS};fuzz" TIMEOUT 300
      ENVIRONMENT "W95_BIN_DIR=${W95_BIN_DIR}")
  endif()
endfunction()

# w95_bench(NAME name SOURCES ... [LIBS ...])
# A Google Benchmark binary under bench/, built with W95_BENCH and run by
# scripts/bench.
function(w95_bench)
  if(NOT W95_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
