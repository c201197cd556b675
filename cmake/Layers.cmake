# A layer's headers are reached as "<folder>/<file>.h" through a folder of the build that holds
# only a link to that one source folder. A target sees a layer's headers only when it links the
# layer, so `#include "model/..."` from platform/ finds no such file.
set(NEVARO_LAYER_SOURCES)

function(nevaro_layer_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# nevaro_layer(target folder glob...): a static library of the folder's sources.
function(nevaro_layer target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${ARGN})
  add_library(${target} STATIC ${sources})
  target_compile_options(${target} PRIVATE ${NEVARO_WARNINGS})
  target_compile_definitions(${target} PUBLIC ${NEVARO_DEFINITIONS})
  nevaro_layer_headers(${target} ${folder})
  set(NEVARO_LAYER_SOURCES ${NEVARO_LAYER_SOURCES} ${sources} PARENT_SCOPE)
endfunction()
