# Install rules and the Debian package: the three programs, the desktop entry with its
# icon, the AppStream metainfo and the documentation. `cpack -G DEB` in the build folder
# writes qexconf_<version>_amd64.deb.
include(GNUInstallDirs)

set(QEXCONF_APP_ID io.github.qexconf.QEXconf)

foreach(program qexconf qexconf-cli qexconf-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES packaging/${QEXCONF_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES src/resources/app_icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${QEXCONF_APP_ID}.svg)
install(FILES packaging/${QEXCONF_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The README with the files it links to, in the same places relative to it.
set(QEXCONF_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/qexconf)
install(FILES README.md DESTINATION ${QEXCONF_DOC_DIR})
install(FILES sim/BUS_FORMAT.md sim/default_bus.txt DESTINATION ${QEXCONF_DOC_DIR}/sim)
install(FILES cli/DECODE.md DESTINATION ${QEXCONF_DOC_DIR}/cli)
install(DIRECTORY docs/screenshots DESTINATION ${QEXCONF_DOC_DIR}/docs FILES_MATCHING
        PATTERN "*.png")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qexconf)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QEXconf")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "M-Bus meter configuration tool (German user interface)")
set(CPACK_PACKAGE_DESCRIPTION
    "QEXconf configures and reads wired M-Bus meters (EN 13757-2/-3) through a serial
port and an M-Bus level converter: primary scan, secondary search, a meter list in
CSV, reading and polling, address and baud rate changes, telegrams, a measurement
log and a communication log. The window speaks German. The package also holds
qexconf-cli, the command line, and qexconf-sim, a simulated bus on a
pseudo-terminal.")
set(CPACK_PACKAGE_CONTACT "QEXconf-Entwickler <qexconf@users.noreply.github.com>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/qexconf/qexconf")
# Libraries as dpkg-shlibdeps finds them; what is loaded at run time on top: Qt's German
# texts for the standard dialogs and the platform plugins that show the window.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, qt6-qpa-plugins")
include(CPack)
