# COM basics: GUIDs, HRESULTs, IUnknown and class factories, data objects
# with CF_HDROP, the shell extension interfaces (w95/objbase.h, w95/shlobj.h).
target_sources(w95 PRIVATE src/com/com.cpp)

if(EXISTS ${PROJECT_SOURCE_DIR}/platform/testing/CMakeLists.txt)
  w95_test(NAME w95_com_test
    SOURCES src/com/com_test.cpp
    LIBS w95
    LABELS shell)
endif()
