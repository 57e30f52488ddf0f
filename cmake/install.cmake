# Installation and the Debian package.
#
# Layout under the prefix:
#   bin/tessaly, bin/tessaly-cli
#   share/vantorel-tessaly/languages/*.xml      translations (found by languageFolder)
#   share/vantorel-tessaly/*.xml                 the shipped data files: client.xml with every
#                                                default, the SQL function catalogue
#                                                sql_functions.xml (found by functionCatalogPath)
#   share/applications, share/icons/hicolor/scalable/apps, share/metainfo   desktop integration
# The data folders are read when the install runs, so files added to languages/ or data/ later
# are installed without touching this file.
include(GNUInstallDirs)

set(TESSALY_APP_ID example.vantorel.Tessaly)
set(TESSALY_DATA_DIR ${CMAKE_INSTALL_DATADIR}/vantorel-tessaly)

install(TARGETS tessaly-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TESSALY_BUILD_UI)
    install(TARGETS tessaly RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/languages/ DESTINATION ${TESSALY_DATA_DIR}/languages
        FILES_MATCHING PATTERN "*.xml")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION ${TESSALY_DATA_DIR}
        FILES_MATCHING PATTERN "*.xml")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${TESSALY_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${TESSALY_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${TESSALY_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The Debian package: Debian's names of the libraries the programs link (readelf NEEDED), plus
# the Qt platform plugins the GUI needs to open a window.
set(TESSALY_DEB_DEPENDS
    libc6 libgcc-s1 libstdc++6 zlib1g libcurl4 libmariadb3 libpugixml1v5 libsodium23 libzip4)
if(LIBSECRET_FOUND)
    list(APPEND TESSALY_DEB_DEPENDS libsecret-1-0 libglib2.0-0)
endif()
if(TESSALY_BUILD_UI)
    list(APPEND TESSALY_DEB_DEPENDS libqt6core6 libqt6gui6 libqt6widgets6 libqscintilla2-qt6-15
         qt6-qpa-plugins)
endif()
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${TESSALY_DEB_DEPENDS}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantorel-tessaly)
set(CPACK_PACKAGE_VENDOR Vantorel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "administration client for MySQL and MariaDB servers")
set(CPACK_PACKAGE_DESCRIPTION
    "Vantorel Tessaly browses and edits the schema of MySQL and MariaDB servers, runs SQL \
scripts, edits table rows, manages accounts and privileges, dumps and copies databases and \
watches the server. The package holds the Qt program tessaly and the command-line client \
tessaly-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vantorel <tessaly@vantorel.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.vantorel.example/tessaly)
include(CPack)
