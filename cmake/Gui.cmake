find_package(Qt6 REQUIRED COMPONENTS Widgets)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
set(CMAKE_AUTOMOC ON)

vl_glob(gui_src ${CMAKE_SOURCE_DIR}/ui/*.cpp ${CMAKE_SOURCE_DIR}/app/*.cpp
                ${CMAKE_SOURCE_DIR}/device/online/*.cpp ${CMAKE_SOURCE_DIR}/legacy/Ws*.cpp)
vl_glob(gui_hdr ${CMAKE_SOURCE_DIR}/ui/*.h ${CMAKE_SOURCE_DIR}/app/*.h
                ${CMAKE_SOURCE_DIR}/device/online/*.h ${CMAKE_SOURCE_DIR}/legacy/Ws*.h)
list(FILTER gui_src EXCLUDE REGEX ".*/app/main\\.cpp$")
add_library(vl_gui STATIC ${gui_src} ${gui_hdr})
target_link_libraries(vl_gui PUBLIC vl_link Qt6::Widgets CURL::libcurl OpenSSL::Crypto)

if(EXISTS ${CMAKE_SOURCE_DIR}/app/main.cpp)
  add_executable(verdolux ${CMAKE_SOURCE_DIR}/app/main.cpp)
  target_link_libraries(verdolux PRIVATE vl_gui)
endif()
