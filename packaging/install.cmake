# Installing Zandrel as a desktop program, and its Debian package.
#
#   bin/zandrel                      launcher: starts the program where its form and icon are
#   lib/zandrel/{zandrel,zandrel.ui,icon.ico}
#   share/applications/zandrel.desktop
#   share/metainfo/<app id>.metainfo.xml
#   share/icons/hicolor/<size>/apps/zandrel.png
include(GNUInstallDirs)

set(ZANDREL_PRIVATE_DIR lib/zandrel)
# AppStream wants a reverse-DNS id and a screenshot on the web. Until the project has a public
# home these point to the reserved .invalid domain; set both when it has one.
set(ZANDREL_APP_ID "invalid.zandrel.Zandrel" CACHE STRING "AppStream component id (reverse DNS)")
set(ZANDREL_SCREENSHOT_URL "https://zandrel.invalid/screenshot.png" CACHE STRING
    "Where the AppStream metadata finds the screenshot (docs/screenshot.png, published)")

file(RELATIVE_PATH ZANDREL_BIN_TO_DATA "/${CMAKE_INSTALL_BINDIR}" "/${ZANDREL_PRIVATE_DIR}")
configure_file(packaging/zandrel.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/zandrel @ONLY)
configure_file(packaging/zandrel.desktop.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/zandrel.desktop @ONLY)
configure_file(packaging/zandrel.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/${ZANDREL_APP_ID}.metainfo.xml @ONLY)

# The window icon as PNG sizes of the hicolor theme, taken from icon.ico at build time.
add_executable(zandrel-icon-pngs tools/icon-pngs.cpp)
target_link_libraries(zandrel-icon-pngs PRIVATE Qt${QT_MAJOR}::Gui)
set(icon_theme ${CMAKE_CURRENT_BINARY_DIR}/packaging/hicolor)
add_custom_command(
    OUTPUT ${icon_theme}/.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${icon_theme}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:zandrel-icon-pngs> ${CMAKE_CURRENT_SOURCE_DIR}/forms/icon.ico
            ${icon_theme} zandrel
    COMMAND ${CMAKE_COMMAND} -E touch ${icon_theme}/.stamp
    DEPENDS zandrel-icon-pngs ${CMAKE_CURRENT_SOURCE_DIR}/forms/icon.ico
    COMMENT "Window icon as PNG sizes")
add_custom_target(zandrel-icons ALL DEPENDS ${icon_theme}/.stamp)

install(TARGETS zandrel RUNTIME DESTINATION ${ZANDREL_PRIVATE_DIR})
install(FILES forms/zandrel.ui forms/icon.ico DESTINATION ${ZANDREL_PRIVATE_DIR})
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/packaging/zandrel DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/zandrel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/${ZANDREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${icon_theme}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor
        PATTERN .stamp EXCLUDE)
# GPL-3.0-or-later (the plotter's QCustomPlot is GPL too).
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zandrel)

# cpack (or the target "package") builds zandrel_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zandrel)
set(CPACK_PACKAGE_VENDOR "Zandrel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Serielles Terminal und Dateiverwaltung für MicroPython-Boards")
set(CPACK_PACKAGE_DESCRIPTION
    "Ein kleines Terminal für Mikrocontroller-Boards mit MicroPython an einer seriellen Schnittstelle: Ausgabe, Senden, Verlauf, Strg+C, und die Dateien und Ordner des Boards verwalten (auflisten, löschen, ausführen, hochladen, herunterladen).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zandrel-Entwickler <zandrel@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The Qt libraries the program links, found by dpkg-shlibdeps; Qt's X11 platform plugin and
# its translations are packaged apart.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(QT_MAJOR EQUAL 6)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
else()
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qttranslations5-l10n")
endif()
include(CPack)
