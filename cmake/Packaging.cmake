# The Debian package: cpack -G DEB in a build folder (scripts/package) makes
# tarvio_<version>_amd64.deb from what `cmake --install` puts under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvio)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tarvio developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "image editor for one picture at a time")
# CPack puts the summary first and indents these lines below it.
set(CPACK_PACKAGE_DESCRIPTION
    "Tarvio changes one picture from its menus: colour modes (gray, HSV, YCrCb),
tone (brightness, contrast, invert, threshold, equalise), geometry (rotation,
resizing) and filters (blur, noise, lens distortion, edges). Commands with
settings preview their result live on sliders. A per-channel histogram, an
information panel and a history of edits sit around the picture.")
set(CPACK_PACKAGE_CONTACT "The Tarvio developers <developers@tarvio.dev>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The libraries the binary links, found by dpkg-shlibdeps; beside them what Qt loads at run time
# and no linker sees: the Wayland platform, the extra image readers (SVG among them) and the
# dialogs' font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-wayland, qt6-image-formats-plugins, libqt6svg6, fonts-liberation2")
include(CPack)
