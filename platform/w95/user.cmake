# User interface: windows, messages, timers, menus, message boxes, the tray,
# resources, and the link to the machine's desktop server.
target_sources(w95 PRIVATE
  src/user/wire.cpp
  src/user/link.cpp
  src/user/window.cpp
  src/user/message.cpp
  src/user/menu.cpp
  src/user/desktop_calls.cpp
  src/user/resource.cpp
  src/user/input.cpp
  src/user/ctl.cpp
)

# What a program receives from the desktop meets hostile frames under the
# sanitizers.
if(W95_TESTS)
  w95_fuzz(NAME w95_events
    SOURCES src/user/events_fuzz.cpp
    LIBS w95
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/src/user/fuzz_corpus
    LABELS desktop)
  foreach(t w95_events_replay w95_events_fuzzer)
    if(TARGET ${t})
      target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/user)
    endif()
  endforeach()
endif()
