# The Debian package of vqt, by CPack from the install rules (cli/): the
# program, its manual page, the stub for --sfx, and the copyright file.
#   cmake -S . -B build/vqt -G Ninja -DCMAKE_BUILD_TYPE=Release \
#         -DTARNVAULT_STUB=<Windows tree>/bin/extractor.exe
#   cmake --build build/vqt && (cd build/vqt && cpack -G DEB)
# scripts/package.sh does all of it. With SOURCE_DATE_EPOCH set, as that
# script sets it, CPack gives every entry that time, so the package is the
# same at every build of a commit.
include(GNUInstallDirs)

set(TARNVAULT_MAINTAINER "Tarnvault developers <tarnvault@example.org>"
    CACHE STRING "Maintainer of the Debian package of vqt: Name <address>")

# Debian asks every package for a copyright file and, as this one is its own
# upstream (a native package), a changelog.gz beside it.
set(doc_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/vqt")
set(changelog "${CMAKE_CURRENT_BINARY_DIR}/changelog")
add_custom_command(OUTPUT "${changelog}.gz"
  COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${changelog}" "-DVERSION=${PROJECT_VERSION}"
          "-DMAINTAINER=${TARNVAULT_MAINTAINER}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
          "-DFALLBACK_FILE=${CMAKE_CURRENT_SOURCE_DIR}/debian_changelog.cmake"
          -P "${CMAKE_CURRENT_SOURCE_DIR}/debian_changelog.cmake"
  COMMAND "${CMAKE_COMMAND}" "-DINPUT=${changelog}" "-DOUTPUT=${changelog}.gz"
          "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
          "-DFALLBACK_FILE=${CMAKE_CURRENT_SOURCE_DIR}/debian_changelog.cmake"
          -P "${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/debian_changelog.cmake"
          "${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake"
  COMMENT "Writing the changelog of the Debian package" VERBATIM)
add_custom_target(vqt_changelog ALL DEPENDS "${changelog}.gz")
install(FILES copyright "${changelog}.gz" DESTINATION "${doc_dir}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vqt)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tarnvault developers")
set(CPACK_PACKAGE_CONTACT "${TARNVAULT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encrypt files and folders into Tarnvault containers")
set(CPACK_PACKAGE_DESCRIPTION
    "vqt is the command line of Tarnvault, a portable Windows utility that\n\
encrypts files and folders under a password. It compresses a file or a\n\
folder tree with zlib and encrypts it with AES-128 into a .vqt container,\n\
or into a self-decrypting Windows program, and decrypts, lists and verifies\n\
such files, for scripts and terminals.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library dependencies as dpkg-shlibdeps finds them (libc, libstdc++,
# zlib), with the versions this build needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
