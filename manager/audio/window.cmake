# The player's window and program zrcplay.exe, over the engine and model of
# audiomodel. Included by this folder's CMakeLists.txt.
set(PLAYER_WINDOW_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PLAYTOOL.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PAINTER.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CONTROL.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ROWLIST.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PLBUTTON.cpp
  ${CMAKE_CURRENT_LIST_DIR}/STATUS.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTLWND.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PLAYUI.cpp
)

if(TARGET audiomodel AND TARGET w95main AND TARGET zutil)
  # The window without its WinMain, for the program and the window's tests.
  add_library(playerwindow OBJECT ${PLAYER_WINDOW_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/PLAYER.cpp)
  target_include_directories(playerwindow PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(playerwindow PUBLIC audiomodel engcore genserv zutil w95)

  add_executable(zrcplay ${CMAKE_CURRENT_LIST_DIR}/PLAYMAIN.cpp)
  w95_deliverable(zrcplay "zrcplay.exe")
  target_link_libraries(zrcplay PRIVATE playerwindow audiomodel engcore genserv zutil w95main w95)

  if(TARGET w95testing)
    # The tests of zrcplay.exe on the desktop read its pixels back from
    # screenshots.
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(PLAYER_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo cairo-png)
    w95_test(NAME player_window_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/window_painter_test.cpp
      LIBS playerwindow w95testing
      LABELS player)
    w95_test(NAME player_window_keys_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/window_keys_test.cpp
      LIBS playerwindow w95testing
      LABELS player)
    w95_test(NAME player_panel_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/window_panel_test.cpp
      LIBS playerwindow w95testing
      LABELS player)
    w95_test(NAME player_program_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/player_program_test.cpp
      LIBS engcore genserv w95testing PkgConfig::PLAYER_TEST_CAIRO
      LABELS player integration)
    if(TARGET player_program_test)
      add_dependencies(player_program_test zrcplay)
    endif()

    # A program of another maker whose window bears the player's title.
    add_executable(player_impostor ${CMAKE_CURRENT_LIST_DIR}/tests/player_impostor.cpp)
    target_link_libraries(player_impostor PRIVATE w95main w95)
    set_target_properties(player_impostor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    w95_test(NAME player_lifetime_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/window_lifetime_test.cpp
      LIBS engcore genserv w95testing PkgConfig::PLAYER_TEST_CAIRO
      LABELS player integration)
    if(TARGET player_lifetime_test)
      add_dependencies(player_lifetime_test zrcplay player_impostor)
      target_compile_definitions(player_lifetime_test PRIVATE PLAYER_IMPOSTOR="$<TARGET_FILE:player_impostor>")
    endif()
    w95_test(NAME player_drawing_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/window_drawing_test.cpp
      LIBS engcore genserv w95testing PkgConfig::PLAYER_TEST_CAIRO
      LABELS player integration)
    if(TARGET player_drawing_test)
      add_dependencies(player_drawing_test zrcplay)
    endif()
  endif()
endif()
