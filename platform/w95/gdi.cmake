# GDI of the simulated machine: device contexts, pens, brushes, fonts, text and
# shapes on cairo image surfaces, paints of windows, screenshots.
find_package(PkgConfig REQUIRED)
pkg_check_modules(W95_CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft cairo-png fontconfig freetype2)
target_sources(w95 PRIVATE
  src/gdi/objects.cpp
  src/gdi/fonts.cpp
  src/gdi/draw.cpp
  src/gdi/record.cpp
  src/gdi/misc.cpp
)
# Window paints need the window model of the user area.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/user.cmake)
  target_sources(w95 PRIVATE src/gdi/paint.cpp src/gdi/hooks.cpp)
else()
  target_sources(w95 PRIVATE src/gdi/paint_stub.cpp)
endif()
target_link_libraries(w95 PRIVATE PkgConfig::W95_CAIRO)

w95_test(NAME w95_gdi_test
  SOURCES src/gdi/gdi_test.cpp
  LIBS w95 PkgConfig::W95_CAIRO
  LABELS gdi)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/user.cmake)
  w95_fuzz(NAME w95_paints
    SOURCES src/gdi/paints_fuzz.cpp
    LIBS w95
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/src/gdi/fuzz_corpus
    LABELS gdi)
endif()
