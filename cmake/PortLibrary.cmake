# A port library: a shared library whose dynamic symbol table holds the entries its version
# script NAME.map lists and nothing else, all under one version node. Its objects are built
# once as NAME_objects, so internal tests can link them directly to reach module state.
#
# Installed, it is libNAME.so.1 in the component NAME, found beside itself by its own
# dependencies; its headers, the unversioned link, NAME.pc and the CMake package NAME (with
# the imported target NAME::NAME) go to the component dev.
include(CMakePackageConfigHelpers)

function(add_port_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION" "HEADERS;SOURCES")
  add_library(${name}_objects OBJECT ${arg_SOURCES})
  target_include_directories(${name}_objects PUBLIC include PRIVATE .)
  target_link_libraries(${name}_objects PRIVATE pcport)
  set_target_properties(${name}_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  set(map ${CMAKE_CURRENT_SOURCE_DIR}/${name}.map)
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  target_include_directories(${name} PUBLIC include)
  target_link_libraries(${name} PRIVATE pcport)
  target_link_options(${name} PRIVATE -Wl,--version-script=${map})
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map}
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "$ORIGIN")

  install(TARGETS ${name}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${name} NAMELINK_COMPONENT dev)
  list(TRANSFORM arg_HEADERS PREPEND include/)
  install(FILES ${arg_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

  # The imported target is written out in the package file: an exported one would drag in
  # pcport, which no user of the library links.
  set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  set(config ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PortLibraryConfig.cmake.in
    ${config} INSTALL_DESTINATION ${cmake_dir}
    PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${config} ${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
    DESTINATION ${cmake_dir} COMPONENT dev)

  # The .pc file names the prefix it is installed under, which is known only then.
  set(pc_in ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc.in)
  set(PC_PREFIX "@prefix@")
  set(PC_DESCRIPTION "${arg_DESCRIPTION}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/PortLibrary.pc.in ${pc_in} @ONLY)
  install(CODE "set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${pc_in}\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/${name}.pc\" @ONLY)"
    COMPONENT dev)
endfunction()
