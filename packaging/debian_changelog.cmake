# Writes the changelog that a Debian package of vqt carries: one entry for
# the version built, dated at the source date (cmake/source_date_epoch.cmake),
# so that it is the same at every build of a commit.
# Usage: cmake -DOUTPUT=changelog -DVERSION=x.y -DMAINTAINER="Name <address>"
#              -DSOURCE_DIR=dir -DFALLBACK_FILE=file -P debian_changelog.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/source_date_epoch.cmake")
tarnvault_source_date_epoch(epoch "${SOURCE_DIR}" "${FALLBACK_FILE}")
# string(TIMESTAMP) gives the time SOURCE_DATE_EPOCH holds.
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${OUTPUT}" "vqt (${VERSION}) unstable; urgency=medium

  * Tarnvault ${VERSION}: vqt, the command line over the container format,
    with its manual page and the self-decrypting stub of the same release.

 -- ${MAINTAINER}  ${date}
")
