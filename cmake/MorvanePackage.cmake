# The Debian package: `cpack -G DEB` in the build folder makes morvane_<version>_<arch>.deb from
# the install rules (prefix /usr). Run-time libraries are found by dpkg-shlibdeps; the tools that
# the plug-ins start are listed by hand, since nothing links them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR Kestrova)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "font editor for type designers")
set(CPACK_PACKAGE_DESCRIPTION "Morvane is a font editor for type designers: draw glyph outlines on
several masters, set metrics, kerning, OpenType features and hints, and
export static OpenType and TrueType fonts, variable fonts and web fonts.
It also opens existing OpenType, TrueType and collection fonts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Morvane developers <morvane@kestrova.com>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own libraries, for dpkg-shlibdeps (folders relative to the package's root).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/lib/morvane)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "afdko-bin, psautohint, python3-psautohint, ttfautohint, woff2, woff-tools, python3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Debian wants a changelog beside the copyright notice, compressed without a time stamp.
execute_process(COMMAND git -C "${CMAKE_SOURCE_DIR}" log -1 --format=%cD
  OUTPUT_VARIABLE MORVANE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT MORVANE_RELEASE_DATE_RFC2822)
  string(TIMESTAMP MORVANE_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
configure_file("${CMAKE_SOURCE_DIR}/cmake/deb/changelog.in" "${CMAKE_BINARY_DIR}/deb/changelog" @ONLY)
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/deb/changelog.gz"
  COMMAND sh -c "gzip -9nc changelog > changelog.gz"
  WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/deb"
  DEPENDS "${CMAKE_BINARY_DIR}/deb/changelog"
  VERBATIM)
add_custom_target(morvane_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/deb/changelog.gz")
install(FILES "${CMAKE_BINARY_DIR}/deb/changelog.gz" DESTINATION share/doc/morvane)
include(CPack)
