# Project-wide compile settings and the helpers every folder uses to declare
# its library, tests, fuzz targets and benchmarks.

# Text inside the system is cp1251: literals are converted at compile time.
# clang cannot do that conversion, so the libFuzzer build keeps UTF-8 literals.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-finput-charset=UTF-8 -fexec-charset=CP1251)
endif()
add_compile_options(-Wall -Wextra -Werror)

set(ORV_FUZZ_REPLAY_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../tools/fuzz/replay_main.cc)
if(ORV_LIBFUZZER)
  add_custom_target(fuzz_ci)
endif()
# Under ORV_THREADS_ONLY the target threads_ci builds the THREADS test
# programs and what they run, not every library and tool of the tree.
if(ORV_THREADS_ONLY)
  add_custom_target(threads_ci)
endif()

# orv_tests(NAME SOURCES... LIBS... [THREADS])
# One test program per folder; THREADS marks the program that ThreadSanitizer
# runs. With ORV_THREADS_ONLY only THREADS programs are declared.
function(orv_tests name)
  cmake_parse_arguments(T "THREADS" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ORV_BUILD_TESTS OR (ORV_THREADS_ONLY AND NOT T_THREADS))
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(ORV_THREADS_ONLY)
    add_dependencies(threads_ci ${name})
  endif()
  # GoogleTest's headers are most of a test file's compile time: the first
  # test program compiles them once and every other one reuses its header.
  get_property(pch_owner GLOBAL PROPERTY ORV_TEST_PCH_OWNER)
  if(pch_owner)
    target_precompile_headers(${name} REUSE_FROM ${pch_owner})
  else()
    target_precompile_headers(${name} PRIVATE <gmock/gmock.h> <gtest/gtest.h>)
    set_property(GLOBAL PROPERTY ORV_TEST_PCH_OWNER ${name})
  endif()
  set(labels unit)
  if(T_THREADS)
    set(labels threads)
  endif()
  # Processes of a test program that do not make a Firebird root of their
  # own (servers a test starts, tools it runs) lock in a directory of the
  # program's, never in the machine-wide default another checkout's tests
  # use at the same time.
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS "${labels}" ENVIRONMENT "FIREBIRD_LOCK=${CMAKE_CURRENT_BINARY_DIR}/${name}.firebird-lock"
    DISCOVERY_TIMEOUT 60)
endfunction()

# orv_fuzzer(NAME LIBS... [CI_SECONDS N])
# The target is fuzz/NAME_fuzzer.cc with its corpus in fuzz/corpus/NAME/ and
# an optional dictionary fuzz/NAME.dict.
# Under GCC it links the replay driver and becomes a ctest test over the corpus.
# Under libFuzzer, CI_SECONDS makes it a ctest test labelled "libfuzzer" that
# fuzzes for N seconds over a copy of the corpus, and a dependency of the
# target fuzz_ci, which builds just what those tests run.
function(orv_fuzzer name)
  cmake_parse_arguments(F "" "CI_SECONDS" "" ${ARGN})
  if(ORV_THREADS_ONLY OR NOT ORV_BUILD_TESTS)
    return()
  endif()
  set(target ${name}_fuzzer)
  add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}_fuzzer.cc)
  target_link_libraries(${target} PRIVATE ${F_UNPARSED_ARGUMENTS})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  if(ORV_LIBFUZZER)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    if(F_CI_SECONDS)
      set(flags)
      set(dict ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.dict)
      if(EXISTS ${dict})
        list(APPEND flags -dict=${dict})
      endif()
      add_test(NAME libfuzzer.${name}
               COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz-run $<TARGET_FILE:${target}> ${corpus} ${F_CI_SECONDS}
                       ${CMAKE_BINARY_DIR}/fuzz-artifacts/${name} ${flags})
      # Room for start-up, the corpus load and one slow last input.
      math(EXPR limit "${F_CI_SECONDS} + 300")
      set_tests_properties(libfuzzer.${name} PROPERTIES LABELS libfuzzer TIMEOUT ${limit})
      add_dependencies(fuzz_ci ${target})
    endif()
  else()
    target_sources(${target} PRIVATE ${ORV_FUZZ_REPLAY_SOURCE})
    add_test(NAME fuzz_replay.${name} COMMAND ${target} ${corpus})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz)
  endif()
endfunction()

# orv_bench(NAME SOURCES... LIBS...)
function(orv_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY ORV_BENCHMARKS ${name})
endfunction()

# orv_library(NAME [DEPS libs...])
# The folder's *.cc files form library NAME; tests/*_test.cc form the test
# program NAME_tests and tests/*_threads_test.cc the program NAME_threads_tests
# (run under ThreadSanitizer too). The folder's parent of platform/ is on the
# include path, so headers are included as "platform/rtl/text.h".
function(orv_library name)
  cmake_parse_arguments(L "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_DEPS})

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)
  file(GLOB thread_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_threads_test.cc)
  file(GLOB test_support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_support.cc)
  if(thread_tests)
    list(REMOVE_ITEM tests ${thread_tests})
    orv_tests(${name}_threads_tests THREADS SOURCES ${thread_tests} ${test_support} LIBS ${name} ${L_TEST_DEPS})
  endif()
  if(tests)
    orv_tests(${name}_tests SOURCES ${tests} ${test_support} LIBS ${name} ${L_TEST_DEPS})
  endif()
endfunction()

# orv_server_tests(TARGET FILTER [NAME=value...])
# Runs the test program's cases matching the gtest FILTER once more, in one
# process, on a Firebird server that process starts (see
# platform/db/tests/testdb.h): the same tables of cases on both engines, and
# one server per program rather than one per case. NAME=value items are
# added to the test's environment.
function(orv_server_tests target filter)
  if(NOT TARGET ${target})
    return()
  endif()
  add_test(NAME ${target}.on_server COMMAND ${target} --gtest_filter=${filter}
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${target}.on_server PROPERTIES LABELS "unit;dbserver"
                       ENVIRONMENT "ORVANTA_TEST_DB_SERVER=1;FIREBIRD_LOCK=${CMAKE_CURRENT_BINARY_DIR}/${target}.firebird-lock;${ARGN}"
                       TIMEOUT 900)
endfunction()
