# Release builds are reproducible: two builds of one commit, in any folders
# and at any time, give the same bytes (scripts/reproduce.sh builds twice and
# compares), so anyone can check a shipped file against a build of their own.
#
# - The source and build folders are mapped out of whatever the compiler
#   writes (__FILE__, debug information). The build folder comes last: it
#   may lie inside the source folder, and the last matching map wins.
# - __DATE__, __TIME__ and __TIMESTAMP__ fail the build.
# - Windows programs carry no link time: TimeDateStamp 0 in the PE header.
# - Static libraries hold no times or owners: ar's deterministic mode, the
#   default of Debian's binutils, native and mingw-w64 alike.
# - Zip entries and compressed files take their times from SOURCE_DATE_EPOCH
#   (cmake/source_date_epoch.cmake).
add_compile_options(
  "$<$<AND:$<CONFIG:Release>,$<COMPILE_LANGUAGE:C,CXX>>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.;-ffile-prefix-map=${PROJECT_BINARY_DIR}=build;-Werror=date-time>")
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
