# Compresses one file as Debian ships manual pages, the same bytes at every
# build: gzip -9n (no name, no time in the header), and the file's own time
# set to the source date (cmake/source_date_epoch.cmake), which an install
# keeps.
# Usage: cmake -DINPUT=file -DOUTPUT=file.gz -DSOURCE_DIR=dir -DFALLBACK_FILE=file
#              -P gzip_file.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake")
tarnvault_source_date_epoch(epoch "${SOURCE_DIR}" "${FALLBACK_FILE}")
find_program(GZIP_PROGRAM gzip REQUIRED)
find_program(TOUCH_PROGRAM touch REQUIRED)
execute_process(COMMAND "${GZIP_PROGRAM}" -9n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}.new"
                RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${OUTPUT}.new")
  message(FATAL_ERROR "could not compress ${INPUT}")
endif()
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
execute_process(COMMAND "${TOUCH_PROGRAM}" -d "@${epoch}" "${OUTPUT}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not set the time of ${OUTPUT}")
endif()
