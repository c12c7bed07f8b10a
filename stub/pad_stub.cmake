# Checks the linked stub and pads it with zeros to exactly LENGTH bytes; the
# loader ignores bytes past the end of the image. Fails, and removes the
# program, when
# - it imports a library that is not always taken from the system folder:
#   a self-decrypting program is started from download folders, where a
#   planted DLL of that name would be loaded in its place (comctl32 comes
#   through the manifest's side-by-side assembly, never from beside the
#   program; ntdll is mapped into every process by the system before any
#   import is looked up);
# - it is already longer than LENGTH.
# Usage: cmake -DPROGRAM=extractor.exe -DLENGTH=bytes -DOBJDUMP=objdump -P pad_stub.cmake
cmake_minimum_required(VERSION 3.25)
set(system_libraries comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll
    shell32.dll user32.dll advapi32.dll)

function(refuse)
  file(REMOVE "${PROGRAM}")
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  refuse("cannot read the imports of ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" library "${import}")
  string(TOLOWER "${library}" library)
  if(NOT library IN_LIST system_libraries)
    refuse("extractor.exe imports ${library}, which Windows may load from the folder "
           "a self-decrypting program lies in; link it statically or load it at run time")
  endif()
endforeach()

file(SIZE "${PROGRAM}" size)
if(size GREATER LENGTH)
  math(EXPR over "${size} - ${LENGTH}")
  refuse("extractor.exe is ${size} bytes, ${over} more than the stub length ${LENGTH} "
         "(TARNVAULT_STUB_LENGTH) that self-decrypting programs rely on")
endif()
math(EXPR spare "${LENGTH} - ${size}")
message(STATUS "extractor.exe: ${size} bytes, padded to ${LENGTH} (${spare} to spare)")
find_program(TRUNCATE truncate REQUIRED)
execute_process(COMMAND "${TRUNCATE}" -s "${LENGTH}" "${PROGRAM}" RESULT_VARIABLE failed)
file(SIZE "${PROGRAM}" padded)
if(failed OR NOT padded EQUAL LENGTH)
  refuse("could not pad ${PROGRAM} to ${LENGTH} bytes")
endif()
