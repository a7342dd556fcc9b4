# Each layer globs its own folder so that adding a unit needs no edit here.
# The device folder is split by unit: the link side needs a port, the record side does not.
set(VL_LINK_UNITS Koserial Koserialdevice Kovldevice Wsdevice Kofirmware Onlineform Onlinelogic Kolayout)

function(vl_glob out)
  file(GLOB files CONFIGURE_DEPENDS ${ARGN})
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# version table generated from project(VERSION)
configure_file(${CMAKE_SOURCE_DIR}/platform/Version.cpp.in ${CMAKE_BINARY_DIR}/generated/Version.cpp @ONLY)

vl_glob(core_src ${CMAKE_SOURCE_DIR}/library/*.cpp ${CMAKE_SOURCE_DIR}/platform/*.cpp)
add_library(ko_core STATIC ${core_src} ${CMAKE_BINARY_DIR}/generated/Version.cpp)
target_include_directories(ko_core PUBLIC ${CMAKE_SOURCE_DIR})
find_package(Threads REQUIRED)
target_link_libraries(ko_core PUBLIC Threads::Threads)

vl_glob(device_src ${CMAKE_SOURCE_DIR}/device/*.cpp)
set(link_src)
set(record_src)
foreach(f ${device_src})
  get_filename_component(unit ${f} NAME_WE)
  if(unit IN_LIST VL_LINK_UNITS)
    list(APPEND link_src ${f})
  else()
    list(APPEND record_src ${f})
  endif()
endforeach()

vl_glob(model_src ${CMAKE_SOURCE_DIR}/formula/*.cpp ${CMAKE_SOURCE_DIR}/dataset/*.cpp
                  ${CMAKE_SOURCE_DIR}/legacy/Ko*.cpp)
add_library(vl_model STATIC ${model_src} ${record_src} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(vl_model PUBLIC ko_core)

add_library(vl_link STATIC ${link_src} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(vl_link PUBLIC vl_model)

vl_glob(devsim_src ${CMAKE_SOURCE_DIR}/tools/devsim/*.cpp)
list(FILTER devsim_src EXCLUDE REGEX ".*/main\\.cpp$")
add_library(vl_devsim STATIC ${devsim_src} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(vl_devsim PUBLIC vl_model)
if(EXISTS ${CMAKE_SOURCE_DIR}/tools/devsim/main.cpp)
  add_executable(verdolux-devsim ${CMAKE_SOURCE_DIR}/tools/devsim/main.cpp)
  target_link_libraries(verdolux-devsim PRIVATE vl_devsim)
endif()

if(VL_GUI)
  include(cmake/Gui.cmake)
endif()

if(VL_TESTS)
  enable_testing()
  include(cmake/Tests.cmake)
endif()

if(VL_BENCH)
  include(cmake/Bench.cmake)
endif()
