# Shell services: icon extraction from the machine's program files.
target_sources(w95 PRIVATE src/shell/extract_icon.cpp)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/user.cmake)
  # The icons are the desktop's shared standard icons.
  set_source_files_properties(src/shell/extract_icon.cpp PROPERTIES COMPILE_DEFINITIONS W95_SHELL_WITH_USER=1)
endif()

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/user.cmake AND EXISTS ${PROJECT_SOURCE_DIR}/platform/testing/CMakeLists.txt)
  w95_test(NAME w95_shell_test
    SOURCES src/shell/shell_test.cpp
    LIBS w95 w95testing
    LABELS desktop)
endif()
