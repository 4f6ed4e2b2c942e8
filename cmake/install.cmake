# Install rules and the Debian package: the programs, the desktop entry with its icon, the
# AppStream metainfo, the fleet reader's systemd unit and the documentation. `cpack -G DEB`
# in the build folder writes qexconf_<version>_amd64.deb.
include(GNUInstallDirs)

set(QEXCONF_APP_ID io.github.qexconf.QEXconf)

foreach(program qexconf qexconf-cli qexconf-sim qexconf-fleet)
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

# The fleet reader runs as a service of its own user (made by the package's postinst, in
# the group dialout). The example configuration is kept with the program's data; the
# postinst copies it to /etc/qexconf/fleet.ini once, and never touches that file again.
if(TARGET qexconf-fleet)
  install(FILES packaging/qexconf-fleet.service DESTINATION lib/systemd/system)
  install(FILES packaging/fleet.ini.example DESTINATION ${CMAKE_INSTALL_DATADIR}/qexconf)
  foreach(document fleet/FLEET.md fleet/broker/BROKER.md)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${document})
      get_filename_component(folder ${document} DIRECTORY)
      install(FILES ${document} DESTINATION ${QEXCONF_DOC_DIR}/${folder})
    endif()
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${CMAKE_SOURCE_DIR}/packaging/debian/postinst ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
      ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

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
qexconf-cli, the command line, qexconf-sim, a simulated bus on a
pseudo-terminal, and qexconf-fleet, which reads the meters of many buses on a
schedule and publishes every reading to an MQTT broker (a systemd service).")
set(CPACK_PACKAGE_CONTACT "QEXconf-Entwickler <qexconf@users.noreply.github.com>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/qexconf/qexconf")
# Libraries as dpkg-shlibdeps finds them (libmosquitto1 among them); what is loaded at run
# time on top: Qt's German texts for the standard dialogs and the platform plugins that
# show the window; adduser for the fleet reader's user.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, qt6-qpa-plugins")
if(TARGET qexconf-fleet)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", adduser")
endif()
include(CPack)
