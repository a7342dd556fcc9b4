# Every source folder belongs to one target and says which in its own CMakeLists.txt with vl_layer().
#
# A folder's headers can be included ("records/Kovldata.h") only through the include folder of its
# target, build/include/<target>/, which holds a link to the source folder. A target sees its own include
# folder and those of the targets it links, never those of the targets above it, so a layer that includes
# a higher one does not compile. With the tests (and VL_HEADER_CHECK) every header is also compiled on its
# own against its target, so a header that no source of its own layer includes is held to the same rule.

# vl_layer(<target> [LINKS <libraries>...]): the folder's sources and headers go to the target (made on
# first use, as a static library), which links the libraries publicly. A folder is declared before its
# subfolders, which are then reachable through its link.
function(vl_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINKS")
  set(stage ${CMAKE_BINARY_DIR}/include/${target})
  if(NOT TARGET ${target})
    add_library(${target} STATIC)
    target_include_directories(${target} PUBLIC ${stage})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  target_sources(${target} PRIVATE ${sources} ${headers})
  target_link_libraries(${target} PUBLIC ${arg_LINKS})

  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(link ${stage}/${folder})
  if(IS_SYMLINK ${link})
    file(REMOVE ${link})
  endif()
  if(NOT EXISTS ${link})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${link} SYMBOLIC)
  endif()

  if(VL_TESTS AND VL_HEADER_CHECK AND headers)
    set(checks)
    foreach(h ${headers})
      get_filename_component(name ${h} NAME_WE)
      set(check ${CMAKE_BINARY_DIR}/header-check/${folder}/${name}.cpp)
      file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${folder}/${name}.h\"\n")
      list(APPEND checks ${check})
    endforeach()
    string(REPLACE "/" "_" id ${folder})
    add_library(headers_${id} OBJECT ${checks})
    set_target_properties(headers_${id} PROPERTIES AUTOMOC OFF)
    target_link_libraries(headers_${id} PRIVATE ${target})
    # only whether the header compiles counts: no debug information or sanitizer code is made for it
    target_compile_options(headers_${id} PRIVATE -g0 -fno-sanitize=all)
  endif()
endfunction()
