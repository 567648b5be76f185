# Installs the build into a fresh prefix and checks that the launcher, its metadata, its icon and
# the binary land where desktops look for them.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

foreach(path
        bin/tarvio
        share/applications/dev.tarvio.Tarvio.desktop
        share/metainfo/dev.tarvio.tarvio.metainfo.xml
        share/icons/hicolor/scalable/apps/dev.tarvio.Tarvio.svg
        share/man/man1/tarvio.1.gz)
    if(NOT EXISTS ${PREFIX}/${path})
        message(SEND_ERROR "not installed: ${path}")
    endif()
endforeach()
# --version answers before any window opens, so this needs no display.
execute_process(COMMAND ${PREFIX}/bin/tarvio --version RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(SEND_ERROR "installed bin/tarvio does not run: ${result}")
endif()

# The tree as a whole: the metainfo's launchable must name the installed desktop entry.
execute_process(COMMAND ${APPSTREAMCLI} validate-tree --no-net ${PREFIX} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(SEND_ERROR "appstreamcli validate-tree failed")
endif()
