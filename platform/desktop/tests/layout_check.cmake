# The platform's user and drawing areas, the desktop and the B-tree library use the platform's own
# headers only: none includes a header of the system (com95/, ztypes.h), and
# the user and gdi areas share the window model through src/shared/ rather
# than including each other's internal headers.
#   cmake -DROOT=<source dir> -P layout_check.cmake
set(bad "")
file(GLOB_RECURSE files
  ${ROOT}/platform/w95/src/user/*.h ${ROOT}/platform/w95/src/user/*.cpp
  ${ROOT}/platform/w95/src/gdi/*.h ${ROOT}/platform/w95/src/gdi/*.cpp
  ${ROOT}/platform/w95/src/shared/*.h
  ${ROOT}/platform/desktop/*.h ${ROOT}/platform/desktop/*.cpp
  ${ROOT}/platform/cbtree/*.h ${ROOT}/platform/cbtree/*.cpp)
foreach(f IN LISTS files)
  file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "com95/|ztypes\\.h")
      list(APPEND bad "${f}: ${line} (a header of the system)")
    endif()
    if(f MATCHES "/src/gdi/" AND line MATCHES "\\.\\./user/")
      list(APPEND bad "${f}: ${line} (the user area's internal header)")
    endif()
    if(f MATCHES "/src/user/" AND line MATCHES "\\.\\./gdi/")
      list(APPEND bad "${f}: ${line} (the gdi area's internal header)")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "${text}")
endif()
