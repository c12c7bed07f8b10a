# Writes the portable zip of the Windows programs (run with cmake -P from the
# portable_zip target, packaging/CMakeLists.txt):
#   <FOLDER>/tarnvault.exe, Marksetter.exe, markwell.dll, vqt.exe,
#   <FOLDER>/README.txt (Windows line ends), <FOLDER>/SHA256SUMS.txt,
# and the zip's own checksum beside it as <ZIP>.sha256.
# Variables: ZIP, STAGE, FOLDER, README, PROGRAMS (separated by '|'),
# SOURCE_DIR and FALLBACK_FILE (for the source date).
#
# The same inputs give the same zip, byte for byte, whoever builds it where
# and when: entries in byte order of their names (LC_ALL=C), every time the
# source date (cmake/source_date_epoch.cmake) as UTC, fixed permissions, and
# no extra fields (zip -X), which would hold access times and the builder's
# user and group ids.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/source_date_epoch.cmake")
tarnvault_source_date_epoch(epoch "${SOURCE_DIR}" "${FALLBACK_FILE}")
find_program(ZIP_PROGRAM zip)
if(NOT ZIP_PROGRAM)
  message(FATAL_ERROR "the portable zip needs zip (apt-get install zip, or scripts/package.sh)")
endif()
find_program(TOUCH_PROGRAM touch REQUIRED)

string(REPLACE "|" ";" programs "${PROGRAMS}")
set(folder "${STAGE}/${FOLDER}")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${folder}")

set(names "")
foreach(program IN LISTS programs)
  file(COPY "${program}" DESTINATION "${folder}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  get_filename_component(name "${program}" NAME)
  list(APPEND names "${name}")
endforeach()

file(READ "${README}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${folder}/README.txt" "${text}")
list(APPEND names README.txt)
# CMake sorts by byte value, as LC_ALL=C does.
list(SORT names)

# The format sha256sum -c reads.
set(sums "")
foreach(name IN LISTS names)
  file(SHA256 "${folder}/${name}" hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${folder}/SHA256SUMS.txt" "${sums}")
list(APPEND names SHA256SUMS.txt)
list(SORT names)

# The folder entry first, then its files.
set(entries "${FOLDER}/")
foreach(name IN LISTS names)
  list(APPEND entries "${FOLDER}/${name}")
endforeach()
file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD "${folder}/README.txt" "${folder}/SHA256SUMS.txt" PERMISSIONS OWNER_READ OWNER_WRITE
     GROUP_READ WORLD_READ)
execute_process(COMMAND "${TOUCH_PROGRAM}" -d "@${epoch}" ${entries}
                WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not set the times of the files in ${folder}")
endif()

file(REMOVE "${ZIP}" "${ZIP}.sha256")
# zip writes entries in the order it is given them and their times as local
# time: TZ=UTC makes that the same everywhere.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC LC_ALL=C
                        "${ZIP_PROGRAM}" -X -q -9 "${ZIP}" ${entries}
                WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${ZIP}")
  message(FATAL_ERROR "could not write ${ZIP}")
endif()
file(SHA256 "${ZIP}" hash)
get_filename_component(zip_name "${ZIP}" NAME)
file(WRITE "${ZIP}.sha256" "${hash}  ${zip_name}\n")
