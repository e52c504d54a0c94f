# Helpers shared by every module's CMakeLists.txt.
include(GoogleTest)

# discforge_test(NAME SOURCES... LIBS... [LABEL unit|oracle|gui|threads])
# One GoogleTest executable; each TEST becomes a CTest case with the given labels.
# Every test runs with DISCFORGE_HOME pointed at a fresh folder (the test fixture makes it).
function(discforge_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE DISCFORGE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             DISCFORGE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(DISCFORGE_SANITIZE AND NOT DISCFORGE_FUZZ)
    # The tests' own sources (GoogleTest macros, fixtures) cost most of the sanitizer build; unoptimised
    # and with ASan only they compile in under half the time. The code under test keeps -O1 and UBSan.
    target_compile_options(${name} PRIVATE -O0 -fno-sanitize=undefined)
  endif()
  if(T_LABEL STREQUAL "threads")
    set_property(GLOBAL APPEND PROPERTY DISCFORGE_THREAD_TESTS ${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 600
               ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()

# discforge_fuzzer(NAME SOURCES... LIBS...)
# With clang and DISCFORGE_FUZZ: a libFuzzer binary. Otherwise the same entry point is linked to a
# small driver that feeds it a fixed number of pseudo-random and mutated seed inputs, as a unit test.
function(discforge_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(DISCFORGE_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY DISCFORGE_FUZZERS ${name})
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/core/testing/fuzz_driver.cpp)
    # The deterministic driver starts from the same committed seeds as the fuzzer.
    file(GLOB seeds CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/${name}/*)
    add_test(NAME ${name} COMMAND ${name} ${seeds})
    # A short deterministic prefix: the clang preset's libFuzzer run does the searching.
    set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 300 ENVIRONMENT FUZZ_DRIVER_SECONDS=20)
  endif()
endfunction()
