# One warning set for both compilers; the code is kept clean under it, and a
# warning stops the build (TARNVAULT_WERROR=OFF to look past one while
# porting to a newer compiler).
option(TARNVAULT_WERROR "Treat compiler warnings as errors" ON)

function(tarnvault_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wpedantic
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
  if(TARNVAULT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
