# Makes the Debian package from the build with CPack and reads it back: its name, the libraries
# dpkg-shlibdeps found, the files desktops need, and lintian's verdict.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -B ${OUT}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed: ${output}")
endif()
set(deb ${OUT}/tarvio_${VERSION}_amd64.deb)
if(NOT EXISTS ${deb})
    file(GLOB made ${OUT}/*.deb)
    message(FATAL_ERROR "no ${deb}; cpack made: ${made}")
endif()

execute_process(COMMAND dpkg-deb --field ${deb} Package Version Architecture Depends
    OUTPUT_VARIABLE fields RESULT_VARIABLE result)
# The libraries come from dpkg-shlibdeps; Qt's plugins are named by hand.
foreach(expected "Package: tarvio" "Version: ${VERSION}" "Architecture: amd64"
        "libc6 (>=" "libqt6widgets6" "libopencv-imgproc406" "libheif1" "qt6-wayland")
    string(FIND "${fields}" "${expected}" at)
    if(at EQUAL -1)
        message(SEND_ERROR "the control fields lack \"${expected}\":\n${fields}")
    endif()
endforeach()

execute_process(COMMAND dpkg-deb --contents ${deb} OUTPUT_VARIABLE contents)
foreach(path
        usr/bin/tarvio
        usr/share/applications/dev.tarvio.Tarvio.desktop
        usr/share/metainfo/dev.tarvio.tarvio.metainfo.xml
        usr/share/icons/hicolor/scalable/apps/dev.tarvio.Tarvio.svg
        usr/share/man/man1/tarvio.1.gz
        usr/share/doc/tarvio/copyright)
    string(FIND "${contents}" " ./${path}\n" at)
    if(at EQUAL -1)
        message(SEND_ERROR "not in the package: ${path}")
    endif()
endforeach()
string(FIND "${contents}" "/usr/local/" at)
if(NOT at EQUAL -1)
    message(SEND_ERROR "the package installs under /usr/local:\n${contents}")
endif()

execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${deb}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(SEND_ERROR "lintian: ${output}")
endif()
