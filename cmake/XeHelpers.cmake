# One-line helpers for libraries, their tests and benchmarks.
#
#   xe_add_library(xecommon DEPS Boost::headers ... [TEST_DEPS ...])
#       every *.cpp directly in the calling folder becomes part of the static
#       library; the folder is its public include directory. TEST_DEPS are
#       linked into the tests only (a higher library a test builds inputs
#       with, which the library itself must not depend on).
#   xe_add_tests(xecommon [DEPS ...])
#       every tests/*_test.cpp becomes one test program, each GoogleTest case
#       its own ctest entry; it links the shared test helpers (testsupport/).
#   xe_add_benchmark(name source.cpp DEPS ...)
#       a Google Benchmark program under bench/.
#   xe_add_fuzzer(name DEPS ...)
#       a libFuzzer program under fuzz/ from fuzz/<name>.cpp; its seed inputs
#       live in fuzz/corpus/<name>/, which must exist (scripts/fuzz.sh runs
#       every program that has one).

function(xe_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB _hdrs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(NOT _srcs)
    # A folder whose first sources have not landed yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${_srcs} ${_hdrs})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(XE_BUILD_TESTS AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    xe_add_tests(${name} DEPS ${ARG_TEST_DEPS})
  endif()
endfunction()

function(xe_add_tests lib)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp")
  if(NOT _tests)
    return()
  endif()
  file(GLOB _support CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_support.cpp")
  set(_exe ${lib}_tests)
  add_executable(${_exe} ${_tests} ${_support})
  target_include_directories(${_exe} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  target_link_libraries(${_exe} PRIVATE ${lib} ${ARG_DEPS} xetestsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${_exe} PRIVATE
    XE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    XE_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${_exe}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES TIMEOUT 120)
endfunction()

function(xe_add_benchmark name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

function(xe_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
    message(FATAL_ERROR "fuzz target ${name} has no seed corpus in fuzz/corpus/${name}/")
  endif()
  add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} xefuzzsupport)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
