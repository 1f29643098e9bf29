# A port library: a shared library whose dynamic symbol table holds the entries its version
# script NAME.map lists and nothing else. Its objects are built once as NAME_objects, so
# internal tests can link them directly to reach module state.
function(add_port_library name)
  add_library(${name}_objects OBJECT ${ARGN})
  target_include_directories(${name}_objects PUBLIC include PRIVATE .)
  target_link_libraries(${name}_objects PRIVATE pcport)
  set_target_properties(${name}_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  set(map ${CMAKE_CURRENT_SOURCE_DIR}/${name}.map)
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  target_include_directories(${name} PUBLIC include)
  target_link_libraries(${name} PRIVATE pcport)
  target_link_options(${name} PRIVATE -Wl,--version-script=${map})
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map})
endfunction()
