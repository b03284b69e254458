# Dialogs and standard controls, property sheets, scroll bars, version
# information, and the control verbs for dialogs. They stand on the window
# model of the user area.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/user.cmake)
  target_sources(w95 PRIVATE
    src/dialogs/controls.cpp
    src/dialogs/edit.cpp
    src/dialogs/listbox.cpp
    src/dialogs/scrollbar.cpp
    src/dialogs/dialog.cpp
    src/dialogs/propsheet.cpp
    src/dialogs/version.cpp
    src/dialogs/ctl_verbs.cpp
    src/dialogs/ctl_dialogs.cpp
  )
endif()

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/user.cmake AND EXISTS ${PROJECT_SOURCE_DIR}/platform/testing/CMakeLists.txt)
  # Needs a desktop: the test starts one on its temporary machine with the
  # `w95` tool of the build.
  w95_test(NAME w95_dialogs_test
    SOURCES src/dialogs/dialogs_test.cpp
    LIBS w95 w95testing
    LABELS dialogs)
endif()

# The gallery: a program that shows every control kind, a property page and
# a window drawn by the program itself (for the integration test and for
# looking at screenshots).
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/user.cmake AND TARGET w95main)
  add_executable(w95gallery src/dialogs/gallery/gallery.cpp)
  target_link_libraries(w95gallery PRIVATE w95 w95main)
  set_target_properties(w95gallery PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(EXISTS ${PROJECT_SOURCE_DIR}/platform/testing/CMakeLists.txt)
    # Across processes: the test drives the gallery through the control API.
    w95_test(NAME w95_gallery_test
      SOURCES src/dialogs/gallery/gallery_test.cpp
      LIBS w95 w95testing PkgConfig::W95_CAIRO
      LABELS dialogs gdi integration)
    if(TARGET w95_gallery_test)
      add_dependencies(w95_gallery_test w95gallery w95cli)
    endif()
  endif()
endif()
