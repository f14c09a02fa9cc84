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

# zt_add_folder_tests(LIBS <targets...>)
# Every test_<unit>.cpp of the calling folder becomes the test executable test_<unit>, every
# bench_<unit>.cpp the benchmark bench_<unit>, each linked with LIBS. Found again whenever a file
# is added.
function(zt_add_folder_tests)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(src ${tests})
    get_filename_component(t ${src} NAME_WE)
    zt_add_test(${t} SOURCES ${src} LIBS ${ARG_LIBS})
  endforeach()
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench_*.cpp)
  foreach(src ${benches})
    get_filename_component(b ${src} NAME_WE)
    zt_add_benchmark(${b} SOURCES ${src} LIBS ${ARG_LIBS})
  endforeach()
endfunction()
