# Kernel of the simulated machine: files, directory search, drives, devices,
# processes, clock, CRT file layer, fault injection, logs and message boxes.
target_sources(w95 PRIVATE
  src/kernel/core.cpp
  src/kernel/paths.cpp
  src/kernel/files.cpp
  src/kernel/crt.cpp
  src/kernel/faults.cpp
  src/kernel/clock.cpp
  src/kernel/process.cpp
  src/kernel/machine.cpp
)

# w95main: the `main` of every program of the machine; it calls the program's
# WinMain with the command line its starter passed.
add_library(w95main STATIC src/kernel/winmain.cpp)
target_link_libraries(w95main PUBLIC w95)
