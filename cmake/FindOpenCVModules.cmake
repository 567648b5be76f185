# Finds the OpenCV modules Tarvio uses from their own Debian -dev packages (libopencv-core-dev,
# libopencv-imgproc-dev, libopencv-imgcodecs-dev, libopencv-calib3d-dev), which ship headers and
# libraries but no CMake package: libopencv-dev, which has one, pulls in every other module and
# what they need (VTK, MPI, Tesseract, ...). The editor needs the first three; the tests and the
# benchmarks find calib3d on its own, for their reference.
#
#   find_package(OpenCVModules 4 REQUIRED COMPONENTS core imgproc imgcodecs)
#
# makes the imported targets opencv_<component>, named as OpenCV's own package names them, and
# sets OpenCVModules_VERSION.

find_path(OpenCVModules_INCLUDE_DIR opencv2/core/version.hpp PATH_SUFFIXES opencv4)
mark_as_advanced(OpenCVModules_INCLUDE_DIR)

if(OpenCVModules_INCLUDE_DIR)
    file(STRINGS ${OpenCVModules_INCLUDE_DIR}/opencv2/core/version.hpp _ocv_version_lines
        REGEX "^#define CV_VERSION_(MAJOR|MINOR|REVISION)[ \t]+[0-9]+")
    foreach(_ocv_part MAJOR MINOR REVISION)
        string(REGEX REPLACE ".*#define CV_VERSION_${_ocv_part}[ \t]+([0-9]+).*" "\\1"
            _ocv_${_ocv_part} "${_ocv_version_lines}")
    endforeach()
    set(OpenCVModules_VERSION "${_ocv_MAJOR}.${_ocv_MINOR}.${_ocv_REVISION}")
endif()

# Each module links the ones its headers include.
set(_ocv_needs_core "")
set(_ocv_needs_imgproc opencv_core)
set(_ocv_needs_imgcodecs opencv_imgproc)
set(_ocv_needs_calib3d opencv_imgproc)

set(_ocv_libraries "")
foreach(_ocv_module IN LISTS OpenCVModules_FIND_COMPONENTS)
    find_library(OpenCVModules_${_ocv_module}_LIBRARY opencv_${_ocv_module})
    mark_as_advanced(OpenCVModules_${_ocv_module}_LIBRARY)
    # The header too: the -dev package of a module ships both.
    find_path(OpenCVModules_${_ocv_module}_HEADER opencv2/${_ocv_module}.hpp
        HINTS ${OpenCVModules_INCLUDE_DIR} NO_DEFAULT_PATH)
    mark_as_advanced(OpenCVModules_${_ocv_module}_HEADER)
    if(OpenCVModules_${_ocv_module}_LIBRARY AND OpenCVModules_${_ocv_module}_HEADER)
        set(OpenCVModules_${_ocv_module}_FOUND TRUE)
        list(APPEND _ocv_libraries ${OpenCVModules_${_ocv_module}_LIBRARY})
    else()
        set(OpenCVModules_${_ocv_module}_FOUND FALSE)
    endif()
endforeach()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OpenCVModules
    REQUIRED_VARS OpenCVModules_INCLUDE_DIR _ocv_libraries
    VERSION_VAR OpenCVModules_VERSION
    HANDLE_COMPONENTS)

if(OpenCVModules_FOUND)
    foreach(_ocv_module IN LISTS OpenCVModules_FIND_COMPONENTS)
        if(NOT TARGET opencv_${_ocv_module})
            add_library(opencv_${_ocv_module} SHARED IMPORTED)
            set_target_properties(opencv_${_ocv_module} PROPERTIES
                IMPORTED_LOCATION ${OpenCVModules_${_ocv_module}_LIBRARY}
                INTERFACE_INCLUDE_DIRECTORIES ${OpenCVModules_INCLUDE_DIR}
                INTERFACE_LINK_LIBRARIES "${_ocv_needs_${_ocv_module}}")
        endif()
    endforeach()
endif()
