# Installation into the standard places, and the Debian package built from it by CPack.
include(GNUInstallDirs)

install(FILES data/biblioteka.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/biblioteka.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME biblioteka)
set(CPACK_PACKAGE_VENDOR "Biblioteka developers")
set(CPACK_PACKAGE_CONTACT "Biblioteka developers <dev@biblioteka.local>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lending desk of a small library: readers, books and loans")
set(CPACK_PACKAGE_INSTALL_DIRECTORY biblioteka)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The shared libraries are found by dpkg-shlibdeps; the plugins Qt loads at run time and
# the face the pages are laid out for are not linked, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6sql6-mysql, qt6-qpa-plugins, libqt6svg6, qt6-translations-l10n, fonts-dejavu-core, fonts-dejavu-extra")
include(CPack)
