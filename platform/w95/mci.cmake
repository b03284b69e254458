# MCI "cdaudio": the CD-audio devices of the changer's drives, over the
# changer's shared state (platform/kebrcd3).
target_sources(w95 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/mci/mci.cpp)
target_include_directories(w95 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../kebrcd3/src
                                       ${CMAKE_CURRENT_LIST_DIR}/../kebrcd3/include)
