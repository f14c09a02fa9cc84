# Every outside library the project links, found once for all folders.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Svg Test)
find_package(GDAL CONFIG REQUIRED)
find_package(PROJ CONFIG REQUIRED)
find_package(OpenCV REQUIRED COMPONENTS core imgproc calib3d imgcodecs features2d)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
find_package(Threads REQUIRED)

# NEWMAT ships no CMake or pkg-config file on Debian.
find_path(NEWMAT_INCLUDE_DIR newmat/newmat.h REQUIRED)
find_library(NEWMAT_LIBRARY newmat REQUIRED)
if(NOT TARGET zt::newmat)
  add_library(zt::newmat UNKNOWN IMPORTED)
  set_target_properties(zt::newmat PROPERTIES
    IMPORTED_LOCATION "${NEWMAT_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${NEWMAT_INCLUDE_DIR}/newmat"
    INTERFACE_COMPILE_DEFINITIONS "use_namespace")
endif()

# OpenCV as one target; highgui is never linked (it pulls Qt 5).
if(NOT TARGET zt::opencv)
  add_library(zt::opencv INTERFACE IMPORTED)
  set_target_properties(zt::opencv PROPERTIES
    INTERFACE_LINK_LIBRARIES "opencv_core;opencv_imgproc;opencv_calib3d;opencv_imgcodecs"
    INTERFACE_INCLUDE_DIRECTORIES "${OpenCV_INCLUDE_DIRS}")
endif()

if(ZT_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
