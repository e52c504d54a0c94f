# Helpers shared by every module's CMakeLists.txt.
include(GoogleTest)

# Fuzz targets are libFuzzer binaries only with clang; other builds link them to a driver.
set(DISCFORGE_LIBFUZZER OFF)
if(DISCFORGE_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(DISCFORGE_LIBFUZZER ON)
endif()

option(DISCFORGE_UNITY_TESTS "Compile a test program's sources a few to a unit" ON)
set(DISCFORGE_UNITY_TEST_BATCH 16 CACHE STRING "Test sources compiled together in one unit")

# Flags every test source gets: the test programs', their support libraries' and their
# precompiled headers' must be the same, or the compiler refuses the header.
function(_discforge_test_flags target)
  target_compile_definitions(${target} PRIVATE DISCFORGE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               DISCFORGE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(DISCFORGE_SANITIZE)
    # The tests' own sources (GoogleTest macros, fixtures) cost most of the sanitizer build; unoptimised
    # and with ASan only they compile in under half the time. The code under test keeps its optimisation
    # and UBSan.
    target_compile_options(${target} PRIVATE -O0 -fno-sanitize=undefined)
  endif()
  if(DISCFORGE_UNITY_TESTS)
    # Test sources of one program parse the same GoogleTest, Qt and fixture headers and instantiate
    # the same templates: compiled sixteen to a unit (today a whole program each) the test objects take
    # about a fifth less processor time than four to a unit; the cap keeps a growing program from
    # becoming one unit that finishes alone.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${DISCFORGE_UNITY_TEST_BATCH})
    # GCC warns when a class with linkage (a TEST_F class) derives from one in an anonymous namespace
    # (the fixture) in an included file, which might be a header seen by several units. A unity unit
    # includes each test source once, so the warning does not apply; and the anonymous namespace is
    # what keeps fixtures of the same name in two units of a program apart.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    # Objects only ever linked into test programs: code for an executable, like theirs.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} PRIVATE -fPIE)
  endif()
endfunction()

# Precompiled headers of the test programs, built once and reused by every test target
# (discforge_apply_test_pch at the end of the top-level CMakeLists.txt picks one per target):
# discforge_test_pch (GoogleTest and the standard headers tests use most) and, in GUI builds,
# discforge_test_pch_qt (also the Qt Widgets headers GUI tests use most). A header that is in no
# PCH is parsed as before, so a PCH holds only what most of its users include: a bigger one costs
# every user more time to load than it saves.
set(DISCFORGE_TEST_PCH_STD <algorithm> <atomic> <chrono> <cstdint> <cstdlib> <cstring> <filesystem>
    <fstream> <functional> <map> <memory> <sstream> <string> <thread> <vector> <gtest/gtest.h>)
set(DISCFORGE_TEST_PCH_QT <QApplication> <QCheckBox> <QComboBox> <QLabel> <QLineEdit> <QPushButton>)
set(DISCFORGE_QT_PCH <memory> <string> <vector> <QApplication> <QCheckBox> <QComboBox> <QImage> <QLabel>
    <QLineEdit> <QListWidget> <QMouseEvent> <QPainter> <QPushButton> <QTimer> <QVBoxLayout>)
option(DISCFORGE_TEST_PCH "Precompiled headers for the test programs and the Qt code" ON)
function(discforge_make_test_pch)
  if(NOT DISCFORGE_TEST_PCH)
    return()
  endif()
  set(src ${PROJECT_BINARY_DIR}/discforge_test_pch.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Only the precompiled header is wanted from this target.\n")
  endif()
  _discforge_pch(discforge_test_pch TEST HEADERS ${DISCFORGE_TEST_PCH_STD} LIBS GTest::gtest Threads::Threads)
  if(DISCFORGE_GUI)
    # The product's Qt code (windows, views, dialogs): the Qt headers most of it includes.
    _discforge_pch(discforge_qt_pch HEADERS ${DISCFORGE_QT_PCH} LIBS Qt6::Widgets)
    _discforge_pch(discforge_test_pch_qt TEST HEADERS ${DISCFORGE_TEST_PCH_STD} ${DISCFORGE_TEST_PCH_QT}
                   LIBS GTest::gtest Threads::Threads Qt6::Widgets)
    if(DISCFORGE_SANITIZE)
      # The same header at the flags moc's code of the product compiles with (discforge_prune_automoc),
      # without coverage: mocs_compilation.cpp takes about half as long.
      add_library(discforge_qt_pch_moc OBJECT ${src})
      target_link_libraries(discforge_qt_pch_moc PRIVATE Qt6::Widgets)
      target_compile_options(discforge_qt_pch_moc PRIVATE ${DISCFORGE_MOC_FLAGS})
      target_precompile_headers(discforge_qt_pch_moc PRIVATE ${DISCFORGE_QT_PCH})
    endif()
  endif()
endfunction()

# Meta-object tables and dispatch that moc writes cost the sanitizer build several seconds a target
# when optimised; unoptimised, ASan still sees every access they make. Fuzzers gain nothing from
# coverage of them.
set(DISCFORGE_MOC_FLAGS -O0 -fno-sanitize=undefined)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND DISCFORGE_MOC_FLAGS -fno-sanitize=fuzzer-no-link)
endif()

# One shared precompiled header; in libFuzzer builds also NAME_cov, the same with coverage, for the
# targets the fuzzers reach (clang refuses a header built with other sanitizer flags).
function(_discforge_pch name)
  cmake_parse_arguments(P "TEST" "" "HEADERS;LIBS" ${ARGN})
  set(names ${name})
  if(DISCFORGE_LIBFUZZER)
    list(APPEND names ${name}_cov)
  endif()
  foreach(n IN LISTS names)
    add_library(${n} OBJECT ${PROJECT_BINARY_DIR}/discforge_test_pch.cpp)
    target_link_libraries(${n} PRIVATE ${P_LIBS})
    if(P_TEST)
      _discforge_test_flags(${n})
    endif()
    target_precompile_headers(${n} PRIVATE ${P_HEADERS})
  endforeach()
  if(DISCFORGE_LIBFUZZER)
    target_compile_options(${name}_cov PRIVATE -fsanitize=fuzzer-no-link)
    set_target_properties(${name}_cov PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# Whether the compile usage of `libs` (followed through INTERFACE_LINK_LIBRARIES) reaches `wanted`:
# a target (an alias, such as Qt6::Widgets, is matched as the target it names) or, when it starts
# with "^", a pattern for the names as link lists write them, whether or not those targets are
# visible from here (a module that finds Qt itself keeps its Qt targets to itself).
function(_discforge_reaches out wanted)
  set(pattern "")
  if(wanted MATCHES "^\\^")
    set(pattern "${wanted}")
  elseif(TARGET "${wanted}")
    get_target_property(real ${wanted} ALIASED_TARGET)
    if(real)
      set(wanted ${real})
    endif()
  endif()
  set(todo ${ARGN})
  set(seen "")
  set(found FALSE)
  while(todo)
    list(POP_FRONT todo lib)
    if(pattern AND lib MATCHES "${pattern}")
      set(found TRUE)
      break()
    endif()
    if(lib MATCHES "^\\$<LINK_ONLY:" OR lib IN_LIST seen OR NOT TARGET "${lib}")
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(real ${lib} ALIASED_TARGET)
    if(real)
      set(lib ${real})
    endif()
    if(NOT pattern AND lib STREQUAL wanted)
      set(found TRUE)
      break()
    endif()
    get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND todo ${deps})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_discforge_targets_below out dir)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _discforge_targets_below(more ${sub})
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Every test target and test support library reuses the precompiled header that fits what it
# compiles against. A target with its own precompiled headers keeps them.
function(discforge_apply_test_pch)
  if(NOT TARGET discforge_test_pch)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY DISCFORGE_TEST_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reuse)
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    set(pch discforge_test_pch)
    set(widgets FALSE)
    if(TARGET discforge_test_pch_qt)
      _discforge_reaches(widgets Qt6::Widgets ${libs})
    endif()
    if(widgets)
      set(pch discforge_test_pch_qt)
    else()
      # Qt without Widgets (D-Bus, Gui; or any Qt where no Qt header was made) compiles
      # position-independent code, which neither header was made for (clang refuses it): such a
      # target parses its headers itself.
      _discforge_reaches(qt "^Qt6?::" ${libs})
      if(qt)
        continue()
      endif()
    endif()
    set_target_properties(${t} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${pch})
    add_dependencies(${t} ${pch})
  endforeach()
  # The product's targets that compile against Qt Widgets reuse discforge_qt_pch.
  if(NOT TARGET discforge_qt_pch)
    return()
  endif()
  _discforge_targets_below(all ${PROJECT_SOURCE_DIR})
  foreach(t IN LISTS all)
    if(t IN_LIST targets OR t MATCHES "^discforge_(test_)?(qt_)?pch")
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reuse)
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    _discforge_reaches(widgets Qt6::Widgets ${libs})
    if(widgets)
      set_target_properties(${t} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM discforge_qt_pch)
      add_dependencies(${t} discforge_qt_pch)
    endif()
  endforeach()
endfunction()

# discforge_test_support(NAME SOURCES... LIBS...)
# Sources several test programs share (fixtures, fakes, a main()): compiled once as an object
# library with the tests' flags; a test program takes its objects by listing NAME in LIBS.
function(discforge_test_support name)
  cmake_parse_arguments(S "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${S_SOURCES})
  target_link_libraries(${name} PUBLIC ${S_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  _discforge_test_flags(${name})
  set_property(GLOBAL APPEND PROPERTY DISCFORGE_TEST_TARGETS ${name})
endfunction()

set(DISCFORGE_TEST_SHARDS 0 CACHE STRING
    "0: one CTest case per test; N: each test program runs as N CTest cases (sharded)")

# discforge_test(NAME SOURCES... LIBS... [LABEL unit|oracle|gui|threads])
# One GoogleTest executable; each TEST becomes a CTest case with the given labels (or, with
# DISCFORGE_TEST_SHARDS, the program's tests run in that many processes).
# Every test runs with DISCFORGE_HOME pointed at a fresh folder (the test fixture makes it).
# A folder that sets DISCFORGE_TEST_FIXTURE gives its tests that CTest fixture to require.
function(discforge_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  _discforge_test_flags(${name})
  set_property(GLOBAL APPEND PROPERTY DISCFORGE_TEST_TARGETS ${name})
  if(T_LABEL STREQUAL "threads")
    set_property(GLOBAL APPEND PROPERTY DISCFORGE_THREAD_TESTS ${name})
  endif()
  if(DISCFORGE_TEST_SHARDS GREATER 0)
    # Each program runs as that many CTest cases, each a process running its share of the tests
    # (GoogleTest's sharding). Start-up of a sanitized process that loads Qt and the build's shared
    # libraries costs more than most tests, so CI runs this way; one case per test is for finding
    # and rerunning a test by name.
    if(NOT TARGET dftestshards)
      discforge_test_support(dftestshards SOURCES ${PROJECT_SOURCE_DIR}/platform/core/testing/shard_env.cpp)
    endif()
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:dftestshards>)
    # A fresh build has no timings yet: the slow kinds of program start first, so that none of
    # them is left running alone at the end.
    set(cost 1)
    # A program of scenarios runs them all in its one process; on two busy cores a long one alone
    # takes minutes, so its limit is the program's, not a scenario's (each wait has its own).
    set(limit 600)
    if(T_LABEL STREQUAL "e2e")
      set(cost 40)
      set(limit 1800)
    elseif(T_LABEL STREQUAL "oracle")
      set(cost 20)
    elseif(T_LABEL STREQUAL "gui")
      set(cost 10)
    endif()
    math(EXPR last "${DISCFORGE_TEST_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}/${i} COMMAND ${name} --gtest_also_run_disabled_tests)
      set_tests_properties(${name}/${i} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${limit} COST ${cost} ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${DISCFORGE_TEST_SHARDS};GTEST_SHARD_INDEX=${i}")
      if(DISCFORGE_TEST_FIXTURE)
        set_tests_properties(${name}/${i} PROPERTIES FIXTURES_REQUIRED ${DISCFORGE_TEST_FIXTURE})
      endif()
    endforeach()
  else()
    set(fixture)
    if(DISCFORGE_TEST_FIXTURE)
      set(fixture FIXTURES_REQUIRED ${DISCFORGE_TEST_FIXTURE})
    endif()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${T_LABEL} TIMEOUT 600
                 ENVIRONMENT QT_QPA_PLATFORM=offscreen ${fixture})
  endif()
endfunction()

# discforge_fuzzer(NAME SOURCES... LIBS...)
# With clang and DISCFORGE_FUZZ: a libFuzzer binary, and a CTest case (label "fuzz") that fuzzes it
# for DISCFORGE_FUZZ_SECONDS from the seeds committed beside it (<module>/fuzz/seeds/<name>/, read
# only); what it finds goes to a scratch corpus in the build tree. Otherwise the same entry point
# is linked to a small driver that feeds it a fixed number of pseudo-random and mutated seed
# inputs, as a unit test.
set(DISCFORGE_FUZZ_SECONDS 8 CACHE STRING "How long each fuzz target's CTest case fuzzes (libFuzzer builds)")
function(discforge_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(seed_dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/${name})
  if(DISCFORGE_LIBFUZZER)
    if(NOT TARGET dffuzzkeep)
      add_library(dffuzzkeep OBJECT ${PROJECT_SOURCE_DIR}/platform/core/testing/fuzz_keep_loaded.cpp)
      target_link_libraries(dffuzzkeep PUBLIC dfplatform)
    endif()
    target_link_libraries(${name} PRIVATE dffuzzkeep)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY DISCFORGE_FUZZERS ${name})
    set(corpus ${PROJECT_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${corpus})
    set(dirs ${corpus})
    if(IS_DIRECTORY ${seed_dir})
      list(APPEND dirs ${seed_dir})
    endif()
    # Crash and leak reproducers are written to the working folder, beside the corpora.
    add_test(NAME ${name} COMMAND ${name} -max_total_time=${DISCFORGE_FUZZ_SECONDS} -rss_limit_mb=2048
                                  -print_final_stats=0 ${dirs}
             WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz-corpus)
    math(EXPR timeout "${DISCFORGE_FUZZ_SECONDS} * 10 + 120")
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${timeout} COST ${DISCFORGE_FUZZ_SECONDS})
  else()
    # The driver's main() is compiled once for every target.
    if(NOT TARGET dffuzzdriver)
      add_library(dffuzzdriver OBJECT ${PROJECT_SOURCE_DIR}/platform/core/testing/fuzz_driver.cpp)
    endif()
    target_link_libraries(${name} PRIVATE dffuzzdriver)
    # The deterministic driver starts from the same committed seeds as the fuzzer.
    file(GLOB seeds CONFIGURE_DEPENDS ${seed_dir}/*)
    # A short deterministic prefix: the clang preset's libFuzzer run does the searching. The time
    # is an argument so that a module setting the test's ENVIRONMENT (FUZZ_RUNS) keeps it.
    add_test(NAME ${name} COMMAND ${name} -max_total_time=4 ${seeds})
    set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 300 COST 10)
  endif()
endfunction()

# Coverage feedback for the fuzzers from every library they reach (linked, or built alongside as a
# dependency: the plug-ins they load by name), not only their own sources; the rest of the tree is
# built without it.
function(discforge_fuzz_coverage)
  get_property(fuzzers GLOBAL PROPERTY DISCFORGE_FUZZERS)
  _discforge_closure(reached START ${fuzzers}
                     FOLLOW LINK_LIBRARIES INTERFACE_LINK_LIBRARIES MANUALLY_ADDED_DEPENDENCIES)
  foreach(t IN LISTS reached)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$" OR t MATCHES "^discforge_.*pch")
      continue()
    endif()
    target_compile_options(${t} PRIVATE -fsanitize=fuzzer-no-link)
    get_target_property(pch ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(pch)
      set_target_properties(${t} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${pch}_cov)
      add_dependencies(${t} ${pch}_cov)
    endif()
  endforeach()
endfunction()

# The targets of the product: every target but tests, fuzzers, test support (a target all of whose
# sources are test or fuzz sources: a fake driver, a test plug-in, a tool a test starts) and those
# left out of "all".
function(_discforge_product_targets out)
  get_property(test_targets GLOBAL PROPERTY DISCFORGE_TEST_TARGETS)
  _discforge_targets_below(all ${PROJECT_SOURCE_DIR})
  set(found "")
  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "UTILITY" OR t IN_LIST test_targets OR t MATCHES "_fuzz$")
      continue()
    endif()
    get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
    if(excluded)
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    set(product FALSE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(product TRUE)
    endif()
    foreach(s IN LISTS sources)
      if(NOT s MATCHES "(^|/)(tests|fuzz)/" AND NOT s MATCHES "^\\$<")
        set(product TRUE)
        break()
      endif()
    endforeach()
    if(product)
      list(APPEND found ${t})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# discforge_add_programs_target(NAME): a target that builds every executable and shared or loadable
# library of the tree but those that only tests, fuzzers and benchmarks use.
function(discforge_add_programs_target name)
  _discforge_product_targets(wanted)
  set(programs "")
  foreach(t IN LISTS wanted)
    get_target_property(type ${t} TYPE)
    get_target_property(dir ${t} SOURCE_DIR)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" AND NOT rel MATCHES "^(bench|e2e)(/|$)")
      list(APPEND programs ${t})
    endif()
  endforeach()
  set(wanted ${programs})
  add_custom_target(${name})
  add_dependencies(${name} ${wanted})
  # `cmake --install BUILD --prefix P`: the same tree under P (bin/, lib/ and the folders below it,
  # bin/help), which runs from there as the build tree does.
  foreach(t IN LISTS wanted)
    get_target_property(folder ${t} LIBRARY_OUTPUT_DIRECTORY)
    set(destination lib)
    if(folder)
      file(RELATIVE_PATH destination ${CMAKE_BINARY_DIR} ${folder})
    endif()
    install(TARGETS ${t} RUNTIME DESTINATION bin LIBRARY DESTINATION ${destination})
  endforeach()
  install(DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/help DESTINATION bin OPTIONAL)  # no help without the GUI
  string(REPLACE ";" " " listed "${wanted}")
  message(VERBOSE "${name}: ${listed}")
endfunction()

# AUTOMOC is set for a whole folder, so its test programs get it too: a moc step (a CMake process and
# a preprocessor run) and a compiled, empty mocs_compilation.cpp each, for nothing. A target none of
# whose sources (nor the headers beside its sources, which AUTOMOC also reads) declares a Qt meta
# object or includes a moc file is built without it.
function(discforge_prune_automoc)
  _discforge_targets_below(all ${PROJECT_SOURCE_DIR})
  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(automoc ${t} AUTOMOC)
    if(NOT automoc)
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    set(needed FALSE)
    foreach(s IN LISTS sources)
      if(s MATCHES "^\\$<")
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${s}")
        set(s ${dir}/${s})
      endif()
      set(files ${s})
      if(s MATCHES "\\.(cpp|cc|cxx)$")
        string(REGEX REPLACE "\\.[^.]*$" ".h" header "${s}")
        list(APPEND files ${header})
      endif()
      foreach(f IN LISTS files)
        if(EXISTS "${f}")
          file(STRINGS "${f}" hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include [\"<](moc_[^\">]*|[^\">]*\\.moc)[\">]" LIMIT_COUNT 1)
          if(hits)
            set(needed TRUE)
            break()
          endif()
        endif()
      endforeach()
      if(needed)
        break()
      endif()
    endforeach()
    if(NOT needed)
      set_target_properties(${t} PROPERTIES AUTOMOC OFF)
    elseif(DISCFORGE_SANITIZE)
      get_target_property(bin ${t} BINARY_DIR)
      get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
      set(moc ${bin}/${t}_autogen/mocs_compilation.cpp)
      if(reuse MATCHES "^discforge_test_pch")
        # Test targets compile unoptimised without UBSan already: moc's code takes their header as is.
      elseif(reuse STREQUAL "discforge_qt_pch" AND TARGET discforge_qt_pch_moc)
        # A source cannot reuse another target's header than its own target does: named by hand,
        # as CMake names it for clang.
        set(pch ${PROJECT_BINARY_DIR}/CMakeFiles/discforge_qt_pch_moc.dir/cmake_pch.hxx)
        if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
          set(options -Xclang -include-pch -Xclang ${pch}.pch -Xclang -include -Xclang ${pch})
          set(made ${pch}.pch)
        else()
          set(options -include ${pch})
          set(made ${pch}.gch)
        endif()
        set_source_files_properties(${moc} TARGET_DIRECTORY ${t} PROPERTIES
                                    COMPILE_OPTIONS "${DISCFORGE_MOC_FLAGS};-Winvalid-pch;${options}"
                                    SKIP_PRECOMPILE_HEADERS ON OBJECT_DEPENDS ${made})
        add_dependencies(${t} discforge_qt_pch_moc)
      else()
        set_source_files_properties(${moc} TARGET_DIRECTORY ${t} PROPERTIES COMPILE_OPTIONS "${DISCFORGE_MOC_FLAGS}"
                                    SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
  endforeach()
endfunction()

# The build's own targets named in `start` and those reached from them through each reached
# target's properties named in FOLLOW (link lists: generator expressions that only wrap a name are
# unwrapped, aliases resolved; imported targets are left out and not followed).
function(_discforge_closure out)
  cmake_parse_arguments(C "" "" "START;FOLLOW" ${ARGN})
  set(todo ${C_START})
  set(seen "")
  while(todo)
    list(POP_FRONT todo lib)
    # (if() tests every condition of an OR, and a failed MATCHES clears CMAKE_MATCH_1: one each.)
    if(lib MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(lib ${CMAKE_MATCH_1})
    endif()
    if(lib MATCHES "^\\$<LINK_LIBRARY:[^,]*,(.*)>$")
      set(lib ${CMAKE_MATCH_1})
    endif()
    if(lib MATCHES "^\\$<" OR NOT TARGET "${lib}")
      continue()
    endif()
    get_target_property(real ${lib} ALIASED_TARGET)
    if(real)
      set(lib ${real})
    endif()
    get_target_property(imported ${lib} IMPORTED)
    if(imported OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    foreach(prop IN LISTS C_FOLLOW)
      get_target_property(more ${lib} ${prop})
      if(more)
        list(APPEND todo ${more})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# What linking `target` puts into its binary and what it loads: the static libraries whose objects
# it takes (those it links and those their interfaces and the interfaces of its shared libraries
# pass on) and the shared and loadable libraries it links directly or through those interfaces.
function(_discforge_link_parts out_static out_shared target)
  get_target_property(linked ${target} LINK_LIBRARIES)
  if(NOT linked)
    set(linked "")
  endif()
  _discforge_closure(reached START ${linked} FOLLOW INTERFACE_LINK_LIBRARIES)
  set(static "")
  set(shared "")
  foreach(lib IN LISTS reached)
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND static ${lib})
    elseif(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      list(APPEND shared ${lib})
    endif()
  endforeach()
  set(${out_static} ${static} PARENT_SCOPE)
  set(${out_shared} ${shared} PARENT_SCOPE)
endfunction()

# A static library whose objects two binaries of one process take exists twice there: two copies of
# its globals and of its classes' type information, and calls that land in either copy. So none may
# be linked into two shared libraries, nor into a program and a shared library the program loads.
# Configuring fails on one that is (CTest static_copies_refused shows it does).
function(discforge_check_single_copies)
  _discforge_targets_below(all ${PROJECT_SOURCE_DIR})
  set(binaries "")
  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    list(APPEND binaries ${t})
    _discforge_link_parts(static shared ${t})
    set_property(GLOBAL PROPERTY _DISCFORGE_STATIC_${t} "${static}")
    set_property(GLOBAL PROPERTY _DISCFORGE_SHARED_${t} "${shared}")
  endforeach()
  set(problems "")
  foreach(t IN LISTS binaries)
    get_target_property(type ${t} TYPE)
    get_property(static GLOBAL PROPERTY _DISCFORGE_STATIC_${t})
    if(NOT static)
      continue()
    endif()
    if(NOT type STREQUAL "EXECUTABLE")
      foreach(s IN LISTS static)
        get_property(first GLOBAL PROPERTY _DISCFORGE_IN_SHARED_${s})
        if(first)
          list(APPEND problems ${s})
          set_property(GLOBAL APPEND PROPERTY _DISCFORGE_TWICE_${s} ${first} ${t})
        else()
          set_property(GLOBAL PROPERTY _DISCFORGE_IN_SHARED_${s} ${t})
        endif()
      endforeach()
    endif()
    # Every shared library the binary loads, with those they load in turn.
    get_property(todo GLOBAL PROPERTY _DISCFORGE_SHARED_${t})
    set(loaded "")
    while(todo)
      list(POP_FRONT todo lib)
      if(lib IN_LIST loaded)
        continue()
      endif()
      list(APPEND loaded ${lib})
      get_property(more GLOBAL PROPERTY _DISCFORGE_SHARED_${lib})
      list(APPEND todo ${more})
      get_property(theirs GLOBAL PROPERTY _DISCFORGE_STATIC_${lib})
      foreach(s IN LISTS static)
        if(s IN_LIST theirs)
          list(APPEND problems ${s})
          set_property(GLOBAL APPEND PROPERTY _DISCFORGE_TWICE_${s} "${t} (loads ${lib})" ${lib})
        endif()
      endforeach()
    endwhile()
  endforeach()
  if(problems)
    list(REMOVE_DUPLICATES problems)
    set(text "")
    foreach(s IN LISTS problems)
      get_property(where GLOBAL PROPERTY _DISCFORGE_TWICE_${s})
      list(REMOVE_DUPLICATES where)
      list(JOIN where ", " where)
      string(APPEND text "\n  ${s}: in ${where}")
    endforeach()
    message(FATAL_ERROR "Static libraries that would exist twice in one process (make them shared "
                        "or link each into one binary):${text}")
  endif()
endfunction()
