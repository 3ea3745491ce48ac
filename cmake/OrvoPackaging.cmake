# Desktop integration files, manual pages and the Debian package (cpack -G DEB, or the target
# `package` below). The package installs to /usr; paths the programs use are relative to their
# own location, so the same build serves `cmake --install` to any prefix and the package.

set(ORVO_PROJECT_URL "https://direredo.example.org" CACHE STRING
    "Home page of the project, named in the package and the AppStream metadata")
set(ORVO_PACKAGE_MAINTAINER "Direredo developers <maintainers@direredo.example.org>" CACHE STRING
    "Maintainer field of the Debian package and its changelog")
set(ORVO_APPSTREAM_ID "org.example.direredo.orvo")
set(ORVO_DEBIAN_RELEASE 1)
set(ORVO_DEBIAN_VERSION "${PROJECT_VERSION}-${ORVO_DEBIAN_RELEASE}")

# Icons in the hicolor theme and the AppStream metadata travel with the desktop entry.
install(FILES ${PROJECT_SOURCE_DIR}/data/picture/orvo.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps COMPONENT shellext)
install(FILES ${PROJECT_SOURCE_DIR}/data/picture/tray.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME orvo.png
    COMPONENT shellext)
configure_file(${PROJECT_SOURCE_DIR}/data/orvo.metainfo.xml.in
    ${PROJECT_BINARY_DIR}/data/${ORVO_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/data/${ORVO_APPSTREAM_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT shellext)

# Manual pages and the Debian changelog, compressed reproducibly (gzip -9n).
find_program(ORVO_GZIP gzip REQUIRED)
string(TIMESTAMP ORVO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in
    ${PROJECT_BINARY_DIR}/data/changelog.Debian @ONLY)
set(orvo_compressed)
foreach(page orvo orvo-cli orvomenu)
    set(out ${PROJECT_BINARY_DIR}/data/man/${page}.1.gz)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/data/man
        COMMAND ${ORVO_GZIP} -9nc ${PROJECT_SOURCE_DIR}/docs/man/${page}.1 > ${out}
        DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page}.1 VERBATIM)
    list(APPEND orvo_compressed ${out})
endforeach()
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/data/changelog.Debian.gz
    COMMAND ${ORVO_GZIP} -9nc ${PROJECT_BINARY_DIR}/data/changelog.Debian
            > ${PROJECT_BINARY_DIR}/data/changelog.Debian.gz
    DEPENDS ${PROJECT_BINARY_DIR}/data/changelog.Debian VERBATIM)
add_custom_target(orvo_package_docs ALL
    DEPENDS ${orvo_compressed} ${PROJECT_BINARY_DIR}/data/changelog.Debian.gz)
install(FILES ${orvo_compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright
              ${PROJECT_BINARY_DIR}/data/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvo)

# The Debian package. DESTDIR staging keeps CMAKE_INSTALL_PREFIX at /usr while installing, so the
# files written at install time (desktop entry, menus, /etc/xdg configuration) name /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvo)
set(CPACK_PACKAGE_VENDOR "The Direredo developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${ORVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop file-encryption cabinet (PKCS#7/CMS)")
# The summary above is the synopsis line; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Direredo encrypts files and folders so that only you, or the people you
name by e-mail address, can decrypt them. The results are standard
PKCS#7/CMS envelopes (.P7M) that openssl cms and gpgsm open too; folders
and selections are packed into ZIP archives first. Targets are a local
encryption box folder or an FTP server.
.
The package contains the program orvo (Qt), the command-line front
orvo-cli, and the encryption menu of the file managers Nautilus, Dolphin
and Thunar with its command orvomenu.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORVO_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ORVO_PROJECT_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The program configuration in /etc is a configuration file: dpkg keeps local changes.
file(WRITE ${PROJECT_BINARY_DIR}/data/conffiles "/etc/xdg/ZUDEDUZI/DudaZoreRuruduz.conf\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/data/conffiles)
include(CPack)
