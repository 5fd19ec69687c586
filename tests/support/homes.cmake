# The host's files for a door's call (homes.h), a library of its own so that
# the fuzz build, which has no tests, links it too.
if(NOT TARGET testhomes)
  add_library(testhomes STATIC ${CMAKE_CURRENT_LIST_DIR}/homes.cpp)
  target_include_directories(testhomes PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(testhomes PUBLIC hostwriter platform_files)
  wc_warnings(testhomes)
endif()
