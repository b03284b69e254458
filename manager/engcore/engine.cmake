# The manager engine's part of ENGCORE.dll (CManagerEng, disc identification,
# the MD5 digest), with its tests.

# Disc identification and the digest stand only on the support library's
# string functions and the CD time helpers: their tests build without the
# changer and the catalogue.
if(TARGET cdtime AND TARGET zutil)
  w95_test(NAME engine_disc_test
    SOURCES tests/engine_disc_test.cpp Md5.cpp Mgreng_disc.cpp
    LIBS cdtime zutil
    LABELS engine)
  if(TARGET engine_disc_test)
    target_include_directories(engine_disc_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
                                                        ${PROJECT_SOURCE_DIR}/com95/inc)
  endif()
endif()

if(TARGET engcore)
  target_sources(engcore PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/Md5.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mgreng_disc.cpp)
  # The engine proper stands on the changer I/O engine.
  if(TARGET ioeng95)
    target_sources(engcore PRIVATE
      ${CMAKE_CURRENT_SOURCE_DIR}/Mgreng_eng.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/Mgreng_ident.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/Mgreng_mount.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/Mgreng_scan.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/Mgreng_audio.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/Mgreng_reg.cpp)
    target_compile_definitions(engcore PUBLIC ENGCORE_HAS_MANAGER_ENGINE=1)
    # Callers of the engine see the I/O engine's device record and modes.
    target_include_directories(engcore PUBLIC ${PROJECT_SOURCE_DIR}/manager/ioeng95)
  endif()
endif()

# The engine over the real parts: a temporary machine with the simulated
# changer, the catalogue and the registry.
if(TARGET engcore AND TARGET ioeng95 AND TARGET w95testing AND TARGET genserv)
  w95_test(NAME engine_test
    SOURCES tests/engine_test.cpp
    LIBS engcore ioeng95 genserv w95testing
    LABELS engine)
endif()

# The mount with the desktop running and a window titled like the player in
# another process.
if(TARGET engcore AND TARGET w95testing AND TARGET genserv AND TARGET w95cli)
  add_executable(engine_player_window tests/engine_player_window.cpp)
  target_link_libraries(engine_player_window PRIVATE w95)
  set_target_properties(engine_player_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  w95_test(NAME engine_desktop_test
    SOURCES tests/engine_desktop_test.cpp
    LIBS engcore genserv w95testing
    LABELS engine integration)
  if(TARGET engine_desktop_test)
    add_dependencies(engine_desktop_test engine_player_window w95cli)
  endif()
endif()

# The engine at work for the README's demo: scan, catalogue, mount.
if(TARGET engcore AND TARGET genserv)
  add_executable(engine_demo tests/engine_demo.cpp)
  target_link_libraries(engine_demo PRIVATE engcore genserv)
  set_target_properties(engine_demo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()
