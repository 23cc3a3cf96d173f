# A Debian package of the installed files: `cmake --build build --target package`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME obroty)
set(CPACK_PACKAGE_VENDOR "Obroty")
set(CPACK_PACKAGE_CONTACT "Obroty <obroty@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Shifts and rotates the plan coordinates of Tavrin FB project files")
set(CPACK_PACKAGE_DESCRIPTION
    "Obroty shifts every stored plan coordinate of a Tavrin FB project (a Firebird database) by dX, dY metres and/or rotates it about the origin, rounds to 0.01 m and writes everything in place in one transaction, with an optional backup. Polish interface; obroty-cli runs the same without a window.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The Firebird client library and the embedded engine are loaded at run time, so
# no library scan would find them: the runtime packages are named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6, libqt6gui6, libqt6widgets6, libqt6svg6, qt6-qpa-plugins, libfbclient2, firebird3.0-server-core, libc6, libstdc++6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, fonts-dejavu-extra, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
include(CPack)
