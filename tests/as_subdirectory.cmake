# Configures, in a temporary folder, an outer project that adds the tree SOURCE_DIR as one of its
# subdirectories (without tests and benchmarks), and builds the version header there: every path
# of the build must be the tree's own, not the outer project's.
#   cmake -DSOURCE_DIR=<tree> -P as_subdirectory.cmake
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(tmp "$ENV{TMPDIR}")
else()
  set(tmp "/tmp")
endif()
string(RANDOM LENGTH 10 suffix)
set(work "${tmp}/zt-as-subdirectory-${suffix}")
file(MAKE_DIRECTORY "${work}/outer")
file(WRITE "${work}/outer/CMakeLists.txt"
     "cmake_minimum_required(VERSION 3.25)\nproject(Outer LANGUAGES C CXX)\n"
     "add_subdirectory(\"${SOURCE_DIR}\" zeltrovik)\n")

function(fail message)
  file(REMOVE_RECURSE "${work}")
  message(FATAL_ERROR "${message}")
endfunction()

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${work}/outer" -B "${work}/build" -DZT_BUILD_TESTS=OFF
                        -DZT_BUILD_BENCHMARKS=OFF
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("the outer project does not configure")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${work}/build" --target zt_version RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("the version header is not built inside the outer project")
endif()
set(header "${work}/build/zeltrovik/generated/ZtVersion.h")
if(NOT EXISTS "${header}")
  fail("no version header in the tree's own build folder: ${header}")
endif()
file(READ "${header}" text)
if(NOT text MATCHES "#define ZT_VERSION_TEXT \"1, 0, 0, [0-9]+")
  fail("unexpected version header: ${text}")
endif()
file(REMOVE_RECURSE "${work}")
