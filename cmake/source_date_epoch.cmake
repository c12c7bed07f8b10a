# The time that archives and compressed files of a build carry, so that two
# builds of one commit write the same bytes: SOURCE_DATE_EPOCH when it is set
# (seconds since 1970, the convention of reproducible builds), else the time
# of the last commit of the source tree, else the time of FALLBACK_FILE, a
# source file whose time a source archive keeps.
#   include(.../source_date_epoch.cmake)
#   tarnvault_source_date_epoch(<out> <source dir> <fallback file>)
# For scripts run with cmake -P at build time: the value is taken when the
# file is made, not when the tree was configured.
function(tarnvault_source_date_epoch out source_dir fallback_file)
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(epoch STREQUAL "")
    find_program(GIT_PROGRAM git)
    if(GIT_PROGRAM)
      execute_process(COMMAND "${GIT_PROGRAM}" -C "${source_dir}" log -1 --format=%ct
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE failed ERROR_QUIET)
      if(failed)
        set(epoch "")
      endif()
    endif()
  endif()
  if(epoch STREQUAL "")
    file(TIMESTAMP "${fallback_file}" epoch "%s" UTC)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be seconds since 1970, not '${epoch}'")
  endif()
  set(${out} "${epoch}" PARENT_SCOPE)
endfunction()
