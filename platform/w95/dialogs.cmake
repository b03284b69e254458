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
