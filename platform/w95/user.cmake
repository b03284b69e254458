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
