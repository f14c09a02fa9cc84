include(GoogleTest)
find_package(GTest REQUIRED)

# zt_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; every test case becomes a ctest entry. The common main
# (tests/support) starts a QApplication on the offscreen platform with the program's
# own start-up code and gives the run a temporary home and configuration folder.
function(zt_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zt_testmain ${ARG_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
endfunction()

# zt_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
# A Google Benchmark executable, built with the project and run on demand only.
function(zt_add_benchmark name)
  if(NOT ZT_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zt_testsupport benchmark::benchmark ${ARG_LIBS})
endfunction()
