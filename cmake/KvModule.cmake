# Helpers shared by every module of the suite.
#
#   kv_add_library(<target> [SHARED] [SOURCES f...] [DEPS d...] [PRIVATE_DEPS d...])
#       A library of the module in the current directory: its sources are
#       src/*.cpp (or the given SOURCES), its public headers live in include/.
#   kv_add_tests(<label> [QT] [DEPS d...] [SOURCES f...])
#       One GoogleTest binary from tests/*.cpp, registered with CTest under the
#       module's label; QT runs its cases inside a QApplication (below).
#   kv_add_fuzzer(<name> <source> [DEPS d...] [CORPUS dir])
#       A libFuzzer target when KV_FUZZ is on. Otherwise (with the tests) the
#       same source linked with a replay main, and a CTest test "fuzz.<name>"
#       that feeds it every file of its seed corpus once under the build's
#       sanitizers. The corpus defaults to fuzz/corpus/<name> of the module.

function(kv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-error=deprecated-declarations)
  # GCC 12's optimiser reports overlapping or out-of-bounds copies inside
  # std::string and std::vector where none can happen, and "may be used
  # uninitialized" inside std::optional of a Qt value (known false positives
  # of its restrict, bounds and flow analyses after inlining).
  # They would fail or clutter every optimised build, so they are off there;
  # the sanitizer build checks the same accesses at run time.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-array-bounds
      -Wno-stringop-overflow -Wno-stringop-overread -Wno-maybe-uninitialized)
  endif()
endfunction()

function(kv_add_library target)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  endif()
  if(A_SHARED)
    add_library(${target} SHARED ${A_SOURCES})
  else()
    add_library(${target} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  kv_warnings(${target})
endfunction()

function(kv_add_tests label)
  cmake_parse_arguments(A "QT" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KV_TESTS)
    return()
  endif()
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  set(target ${label}_tests)
  if(A_QT)
    # One QApplication for the run, then the cases on its thread.
    add_executable(${target} ${A_SOURCES} ${KV_QT_TEST_MAIN})
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
    target_link_libraries(${target} PRIVATE Qt6::Test Qt6::Widgets)
    set(environment ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    add_executable(${target} ${A_SOURCES})
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
    set(environment)
  endif()
  target_link_libraries(${target} PRIVATE ${A_DEPS} kv_testsupport GTest::gtest GTest::gmock Threads::Threads)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    KV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    KV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  kv_warnings(${target})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${label} TIMEOUT 600 ${environment})
endfunction()

set(KV_FUZZ_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(KV_QT_TEST_MAIN ${CMAKE_CURRENT_LIST_DIR}/../base/testsupport/QtTestMain.cpp ABSOLUTE)

function(kv_add_fuzzer name source)
  cmake_parse_arguments(A "" "CORPUS" "DEPS" ${ARGN})
  if(KV_FUZZ)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${A_DEPS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  if(NOT KV_TESTS)
    return()
  endif()
  if(NOT A_CORPUS)
    set(A_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
  add_executable(${name} ${source} ${KV_FUZZ_SUPPORT_DIR}/FuzzReplayMain.cpp)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  kv_warnings(${name})
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}> -DCORPUS=${A_CORPUS}
            -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/${name}.scratch -P ${KV_FUZZ_SUPPORT_DIR}/FuzzReplay.cmake)
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# A library of Qt code: moc, uic and rcc run on its sources.
#   kv_add_qt_library(<target> [SHARED] [SOURCES f...] [DEPS d...] [PRIVATE_DEPS d...])
function(kv_add_qt_library target)
  kv_add_library(${ARGV})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
  # moc sees the public headers too (their Q_OBJECT classes).
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h)
  target_sources(${target} PRIVATE ${headers})
endfunction()

# Tests of Qt code: GoogleTest cases run inside a QApplication on the
# offscreen platform (testsupport/QtTestMain.cpp); QTest and QSignalSpy are
# available to them.
#   kv_add_qt_tests(<label> [DEPS d...] [SOURCES f...])
function(kv_add_qt_tests label)
  kv_add_tests(${label} QT ${ARGN})
endfunction()
