# What `cmake --install` puts where (GNUInstallDirs), and the Debian package made from it.

install(TARGETS melova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The template the program copies for each user, under a name of its own: with the prefix
# ~/.local its folder is also the user's ($XDG_DATA_HOME/melova/), whose data.mdb the install
# never writes and the uninstall never removes.
install(FILES ${MELOVA_TEMPLATE} DESTINATION ${CMAKE_INSTALL_DATADIR}/melova)

# `cmake --build build --target uninstall` removes what the last install put in place, as
# listed in install_manifest.txt, and nothing named data.mdb.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake
  COMMENT "Removing what install_manifest.txt lists")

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
set(CPACK_PACKAGE_CONTACT "Melova developers <melova@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Player for folders of WAV files, with a Japanese interface")
set(CPACK_PACKAGE_DESCRIPTION "Registers folders under a title and plays the WAV files of the marked ones in path order, shuffled or repeating one track.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window system plugin, Japanese dialogs and a Japanese font are loaded, not linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
include(CPack)
