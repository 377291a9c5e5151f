# The Debian package (script/package, or cpack -G DEB in a build folder).
# Its dependencies are what dpkg-shlibdeps finds the program linked against,
# so they follow the Qt and SQLite of the machine that builds it.
# Installing (and so packaging) needs the program only: without this CPack
# would first build every target, tests and benchmarks included.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane-dbm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Maintenance of the Orvane event databases (compact, repair, copy, archive)")
set(CPACK_PACKAGE_DESCRIPTION
    "Compacts, repairs and copies the SQLite event databases of the Orvane\
 event-monitoring system, copies the events of a date range into a new file\
 and deletes the events of a range, from a window or the command line.")
set(CPACK_PACKAGE_CONTACT "Orvane maintenance <maintenance@orvane.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The fonts the windows were laid out with (see fonts.cpp).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, fonts-liberation2")
set(CPACK_STRIP_FILES ON)
include(CPack)
