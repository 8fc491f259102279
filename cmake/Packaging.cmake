# Install rules and the Debian package. `cmake --build --preset default --target package` writes
# tagmill_<version>_<arch>.deb into the build folder; the version is the project's.
include(GNUInstallDirs)

set(TAGMILL_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/tagmill")
set(TAGMILL_INSTALL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/tagmill")

# The program finds its installed data relative to its own folder, so the package (always under /usr) and
# `cmake --install --prefix DIR` both work whatever prefix the build was configured with.
file(RELATIVE_PATH TAGMILL_DATA_FROM_BIN "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_DATADIR}/tagmill")
target_compile_definitions(tagmill_settings PRIVATE TAGMILL_DATA_DIR_FROM_BIN="${TAGMILL_DATA_FROM_BIN}")

set(TAGMILL_PACKAGE_MAINTAINER "Tagmill maintainers <maintainers@tagmill.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(TAGMILL_PACKAGE_PREFIX /usr)
set(TAGMILL_FULL_DATADIR "${TAGMILL_PACKAGE_PREFIX}/${TAGMILL_INSTALL_DATADIR}")
# Honours SOURCE_DATE_EPOCH, so a reproducible build gets the same dates.
string(TIMESTAMP TAGMILL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP TAGMILL_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)

set(TAGMILL_PACKAGING_OUT "${CMAKE_BINARY_DIR}/packaging")
set(TAGMILL_METAINFO "io.github.tagmill.Tagmill.metainfo.xml")
# The options are filled in at build time from the command line's own tables: the marker is kept for that.
set(TAGMILL_MANUAL_OPTIONS "@TAGMILL_MANUAL_OPTIONS@")
configure_file(packaging/tagmill.1.in "${TAGMILL_PACKAGING_OUT}/tagmill.1.in" @ONLY)
add_custom_command(OUTPUT "${TAGMILL_PACKAGING_OUT}/tagmill.1"
                   COMMAND tagmill_manual_options "${TAGMILL_PACKAGING_OUT}/tagmill.1.in"
                           "${TAGMILL_PACKAGING_OUT}/tagmill.1"
                   DEPENDS tagmill_manual_options "${TAGMILL_PACKAGING_OUT}/tagmill.1.in" VERBATIM)
configure_file(packaging/changelog.in "${TAGMILL_PACKAGING_OUT}/changelog" @ONLY)
configure_file(packaging/${TAGMILL_METAINFO}.in "${TAGMILL_PACKAGING_OUT}/${TAGMILL_METAINFO}" @ONLY)

# Debian keeps manual pages and changelogs compressed, without a time stamp in the gzip header.
find_program(GZIP gzip REQUIRED)
set(TAGMILL_COMPRESSED "")
foreach(f tagmill.1 changelog)
    add_custom_command(OUTPUT "${TAGMILL_PACKAGING_OUT}/${f}.gz"
                       COMMAND ${GZIP} -9nkf "${TAGMILL_PACKAGING_OUT}/${f}"
                       DEPENDS "${TAGMILL_PACKAGING_OUT}/${f}" VERBATIM)
    list(APPEND TAGMILL_COMPRESSED "${TAGMILL_PACKAGING_OUT}/${f}.gz")
endforeach()
add_custom_target(tagmill_packaging_files ALL DEPENDS ${TAGMILL_COMPRESSED})

# An installed program gets a fully read-only relocation table.
target_link_options(tagmill PRIVATE LINKER:-z,relro,-z,now)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
install(TARGETS tagmill RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TAGMILL_DEFAULT_FILES} "${CMAKE_BINARY_DIR}/sample.db" DESTINATION ${TAGMILL_INSTALL_DATADIR})
install(FILES packaging/tagmill.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/tagmill.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES "${TAGMILL_PACKAGING_OUT}/${TAGMILL_METAINFO}" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES "${TAGMILL_PACKAGING_OUT}/tagmill.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# A version without a Debian revision makes a native package, whose changelog is changelog.gz.
install(FILES packaging/copyright "${TAGMILL_PACKAGING_OUT}/changelog.gz" DESTINATION ${TAGMILL_INSTALL_DOCDIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tagmill)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tagmill)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tagmill")
set(CPACK_PACKAGING_INSTALL_PREFIX ${TAGMILL_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "barcode label printing from database records")
# Lines of at most 79 characters: dpkg shows the description as it is written.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Tagmill prints labels continuously from the rows of a database query: one"
       "label per row, with a JAN barcode of the row's code, two texts, a price and"
       "two title lines, shifted by calibrated offsets. Its windows and messages are"
       "in Japanese."
       ""
       "It reads SQLite, PostgreSQL, ODBC and Oracle data sources, prints to a print"
       "queue or to a PDF file, and has a command line that prints without a window."
       "A sample database comes with the package.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAGMILL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so the binary's libraries do not name them: fonts, plugins (the SQLite driver, the
# platforms, the SVG icon engine for the window icon) and Qt's own Japanese texts for its dialogs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-ipafont-gothic, fonts-ipafont-mincho, libqt6sql6-sqlite, qt6-qpa-plugins, libqt6svg6, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql, libqt6sql6-odbc, cups")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
