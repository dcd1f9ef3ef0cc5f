# What `cmake --install` puts where (the places come from cmake/InstallLayout.cmake; the Templates are
# installed by templates/CMakeLists.txt), and the Debian package cpack makes of it (scripts/package).

# The programs.
set(zorivurid_programs zorivurid zorivurid-cli)
if(TARGET zorivurid-emulator)
    list(APPEND zorivurid_programs zorivurid-emulator)
endif()
install(TARGETS ${zorivurid_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The instrument driver plug-ins. No driver of a real instrument is built here (their makers supply them,
# built against include/zorivurid/instrument_driver.h, which is installed for them); the emulator bench's
# calibrator and switch are, so that calibrations and checks of the emulated device (--emulator) work
# from an installed program as they do in the build.
install(TARGETS zorivurid_bench_calibrator zorivurid_bench_switch
    LIBRARY DESTINATION ${ZORIVURID_INSTALL_PLUGINDIR}
    RUNTIME DESTINATION ${ZORIVURID_INSTALL_PLUGINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/zorivurid/instrument_driver.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorivurid)

# The compiled translations (ZORIVURID_QM_FILES is set by translations/CMakeLists.txt).
if(ZORIVURID_QM_FILES)
    install(FILES ${ZORIVURID_QM_FILES} DESTINATION ${ZORIVURID_INSTALL_TRANSLATIONSDIR})
endif()

# The desktop's menu entry and icon, and the udev rule that gives the users access to the device's port.
if(UNIX AND NOT APPLE)
    set(dist ${CMAKE_SOURCE_DIR}/dist)
    install(FILES ${dist}/zorivurid.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    foreach(size 16 32 48 64 128 256)
        install(FILES ${dist}/icons/zorivurid-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME zorivurid.png)
    endforeach()
    install(FILES ${dist}/icons/zorivurid.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    # Below the prefix: /usr/lib/udev/rules.d for the package, /usr/local/lib/udev/rules.d by hand; udev
    # reads both.
    install(FILES ${dist}/60-zorivurid.rules DESTINATION lib/udev/rules.d)
endif()

# ---- The Debian package: cpack -G DEB in a Release build (scripts/package builds and checks it); a zip of
# the installed folder elsewhere. ----
if(UNIX AND NOT APPLE)
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
    set(CPACK_GENERATOR ZIP)
endif()
set(CPACK_PACKAGE_NAME zorivurid)
set(CPACK_PACKAGE_VENDOR DADO)
set(CPACK_PACKAGE_CONTACT DADO)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion program of the DADO «Zorivurid» field recorder")
# One paragraph in lines of at most 80 characters, as a Debian description wants them.
set(CPACK_PACKAGE_DESCRIPTION "ROZU «Zorivurid» finds the USB serial port of the DADO «Zorivurid», a
three-channel recorder used in cathodic-protection surveys, shows its live values,
sets its ranges, starts and stops recordings, downloads recorded files and memory
dumps, runs IPP measurements, updates its firmware and runs the maker's
calibration and checks. With zorivurid-cli for scripted work and
zorivurid-emulator, a device emulator on a pseudo-terminal.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER DADO)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The libraries the programs link (Qt, QuaZip, QtKeychain, ...) come from dpkg-shlibdeps (the X11 and
# offscreen platform plug-ins come with libqt6gui6); what Qt loads at run time is named here: the SQL drivers
# of the production database (SQLite by default; PostgreSQL and ODBC when chosen), LibreOffice for the
# protocol's PDF and printing, Qt's own translations, the position sources of the recording options.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libqt6sql6-odbc, libqt6sql6-psql, libreoffice-writer-nogui, qt6-translations-l10n, libqt6positioning6-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tdsodbc, odbc-postgresql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/dist/debian/postinst ${CMAKE_SOURCE_DIR}/dist/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The installed layout of this build: `cmake --install` into a scratch prefix, the files checked and the
# installed programs run on the emulated device from there (scripts/package --check-build). The .deb
# itself is built and checked by scripts/package --check --install in CI (.ci/run).
if(ZORIVURID_BUILD_TESTS AND UNIX AND NOT APPLE)
    add_test(NAME package_layout COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/package --check-build ${CMAKE_BINARY_DIR})
    set_tests_properties(package_layout PROPERTIES LABELS package TIMEOUT 300)
endif()
