# libFuzzer targets: every source is built with coverage and sanitizers, each fuzz/fuzz_*.cpp links into
# its own target. Needs clang (-DCMAKE_CXX_COMPILER=clang++).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VL_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)

file(GLOB fuzz_src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/fuzz_*.cpp)
foreach(f ${fuzz_src})
  get_filename_component(name ${f} NAME_WE)
  add_executable(${name} ${f} ${CMAKE_SOURCE_DIR}/fuzz/FuzzSupport.cpp)
  target_link_libraries(${name} PRIVATE vl_link)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endforeach()

# writes the seed corpora from small built fixtures
add_executable(fuzz_seeds ${CMAKE_SOURCE_DIR}/fuzz/seeds.cpp ${CMAKE_SOURCE_DIR}/fuzz/FuzzSupport.cpp)
target_link_libraries(fuzz_seeds PRIVATE vl_link vl_devsim)
target_include_directories(fuzz_seeds PRIVATE ${CMAKE_SOURCE_DIR}/tests)
