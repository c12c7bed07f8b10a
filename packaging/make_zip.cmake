# Writes the portable zip of the Windows programs (run with cmake -P from the
# portable_zip target, packaging/CMakeLists.txt):
#   <FOLDER>/tarnvault.exe, Marksetter.exe, markwell.dll,
#   <FOLDER>/README.txt (Windows line ends), <FOLDER>/SHA256SUMS.txt,
# and the zip's own checksum beside it as <ZIP>.sha256.
# Variables: ZIP, STAGE, FOLDER, README, PROGRAMS (separated by '|').
string(REPLACE "|" ";" programs "${PROGRAMS}")
set(folder "${STAGE}/${FOLDER}")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${folder}")

set(names "")
foreach(program IN LISTS programs)
  file(COPY "${program}" DESTINATION "${folder}")
  get_filename_component(name "${program}" NAME)
  list(APPEND names "${name}")
endforeach()

file(READ "${README}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${folder}/README.txt" "${text}")
list(APPEND names README.txt)

# The format sha256sum -c reads.
set(sums "")
foreach(name IN LISTS names)
  file(SHA256 "${folder}/${name}" hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${folder}/SHA256SUMS.txt" "${sums}")

file(REMOVE "${ZIP}" "${ZIP}.sha256")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip "${FOLDER}"
                WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not write ${ZIP}")
endif()
file(SHA256 "${ZIP}" hash)
get_filename_component(zip_name "${ZIP}" NAME)
file(WRITE "${ZIP}.sha256" "${hash}  ${zip_name}\n")
