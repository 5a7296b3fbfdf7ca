# What `cmake --install` puts where (GNUInstallDirs), and the Debian package made from it.

# Folders the install makes are 0755 whatever the umask (a group-writable 0775 under umask 002
# would also go into the package).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
install(TARGETS melova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The template the program copies for each user, under a name of its own: with the prefix
# ~/.local its folder is also the user's ($XDG_DATA_HOME/melova/), whose data.mdb the install
# never writes and the uninstall never removes.
install(FILES ${MELOVA_TEMPLATE} DESTINATION ${CMAKE_INSTALL_DATADIR}/melova)

# `cmake --build build --target uninstall` removes what the user's own installs from this build
# put in place, as their records list it (below), and nothing named data.mdb.
set(MELOVA_INSTALL_RECORDS ${CMAKE_BINARY_DIR}/installed)
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DRECORDS=${MELOVA_INSTALL_RECORDS} -P ${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake
  COMMENT "Removing what this build's installs put in place")

# The manual page, compressed as Debian's policy asks (and man reads it so anywhere).
find_program(MELOVA_GZIP gzip)
if(MELOVA_GZIP)
  set(MELOVA_MANPAGE ${CMAKE_BINARY_DIR}/data/melova.1.gz)
  add_custom_command(OUTPUT ${MELOVA_MANPAGE}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/data/melova.1 ${CMAKE_BINARY_DIR}/data/melova.1
    COMMAND ${MELOVA_GZIP} -9nf ${CMAKE_BINARY_DIR}/data/melova.1
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/melova.1
    COMMENT "Compressing the manual page")
else()
  set(MELOVA_MANPAGE ${CMAKE_CURRENT_SOURCE_DIR}/data/melova.1)
endif()
add_custom_target(manpage ALL DEPENDS ${MELOVA_MANPAGE})
install(FILES ${MELOVA_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Who answers for the package, and under which license it is given: a published build names
# its own. The copyright file and the changelog go with every install (Debian requires both).
set(MELOVA_MAINTAINER "Melova developers <melova@users.noreply.github.com>" CACHE STRING
    "The package's maintainer, as Name <address>")
set(MELOVA_LICENSE "other" CACHE STRING "The license's short name in the copyright file")
set(MELOVA_LICENSE_FILE "" CACHE FILEPATH "The license's text for the copyright file")
if(MELOVA_LICENSE_FILE)
  file(READ ${MELOVA_LICENSE_FILE} license_text)
else()
  set(license_text "No license has been published with this build; ask its developers.\n")
endif()
# Continuation lines of the License field: each indented, an empty one as " .".
string(REGEX REPLACE "\n$" "" license_text "${license_text}")
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
set(MELOVA_LICENSE_TEXT " ${license_text}")
configure_file(data/copyright.in ${CMAKE_BINARY_DIR}/data/copyright @ONLY)
configure_file(data/changelog.in ${CMAKE_BINARY_DIR}/data/changelog @ONLY)
if(MELOVA_GZIP)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/data/changelog.gz
    COMMAND ${MELOVA_GZIP} -9nkf ${CMAKE_BINARY_DIR}/data/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/data/changelog
    COMMENT "Compressing the changelog")
  set(MELOVA_CHANGELOG ${CMAKE_BINARY_DIR}/data/changelog.gz)
else()
  set(MELOVA_CHANGELOG ${CMAKE_BINARY_DIR}/data/changelog)
endif()
add_custom_target(packagedocs ALL DEPENDS ${MELOVA_CHANGELOG})
install(FILES ${CMAKE_BINARY_DIR}/data/copyright ${MELOVA_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A published build names its homepage; newer AppStream validators warn when there is none.
set(MELOVA_HOMEPAGE "" CACHE STRING "The project's homepage, for the AppStream metadata")
if(MELOVA_HOMEPAGE)
  set(MELOVA_HOMEPAGE_XML "  <url type=\"homepage\">${MELOVA_HOMEPAGE}</url>\n")
else()
  set(MELOVA_HOMEPAGE_XML "")
endif()
configure_file(data/melova.desktop.in ${CMAKE_BINARY_DIR}/data/${MELOVA_APP_ID}.desktop @ONLY)
configure_file(data/melova.metainfo.xml.in ${CMAKE_BINARY_DIR}/data/${MELOVA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/${MELOVA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/data/${MELOVA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(MELOVA_ICON_SIZES 16 22 24 32 48 64 128 256)
install(FILES data/icons/melova.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${MELOVA_APP_ID}.svg)
foreach(size ${MELOVA_ICON_SIZES})
  install(FILES data/icons/melova-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${MELOVA_APP_ID}.png)
endforeach()

# cpack -G DEB in the build folder: melova_<version>_<arch>.deb. The libraries it links give
# its dependencies; what it loads at run time without linking is named here.
set(CPACK_PACKAGE_NAME melova)
set(CPACK_PACKAGE_VENDOR "Melova")
set(CPACK_PACKAGE_CONTACT "${MELOVA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Player for folders of WAV files, with a Japanese interface")
# Lines of at most 80 columns, as the package's control file wants them.
set(CPACK_PACKAGE_DESCRIPTION "Registers folders under a title and plays the WAV files of the marked ones\nin path order, shuffled without repeats, or repeating one track.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window system plugin, Japanese dialogs, a Japanese font and SDL 2 (when its output first
# opens) are loaded, not linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-ipafont-gothic, libsdl2-2.0-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
# Read by cpack before it installs into its staging folder: that install is not the user's.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_staging.cmake)
include(CPack)

# Last of the install: a record of what a user's own install put under its prefix, one per
# prefix, for the uninstall. CMake's install_manifest.txt cannot serve: whatever installs last
# rewrites it, cpack's staging (with /usr paths) included. A staging install (DESTDIR, cpack)
# is not recorded. MELOVA_INSTALL_RECORDS in the environment keeps the records elsewhere.
install(CODE "set(MELOVA_RECORDS_DEFAULT \"${MELOVA_INSTALL_RECORDS}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_record.cmake)
