# Client code for the Wayland protocols Parlevo speaks beyond the core one.
# Debian ships none of these descriptions, so protocols/wayland/ holds our own.
enable_language(C)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

set(WAYLAND_PROTOCOL_NAMES
  ext-data-control-v1
  wlr-data-control-unstable-v1
  wlr-foreign-toplevel-management-unstable-v1
  virtual-keyboard-unstable-v1
  wlr-virtual-pointer-unstable-v1)

set(WAYLAND_PROTOCOL_INCLUDE ${CMAKE_BINARY_DIR}/generated/wayland)
set(WAYLAND_PROTOCOL_SOURCES)
foreach(name IN LISTS WAYLAND_PROTOCOL_NAMES)
  set(xml ${CMAKE_SOURCE_DIR}/protocols/wayland/${name}.xml)
  set(header ${WAYLAND_PROTOCOL_INCLUDE}/${name}-client-protocol.h)
  set(code ${WAYLAND_PROTOCOL_INCLUDE}/${name}-protocol.c)
  add_custom_command(
    OUTPUT ${header} ${code}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${WAYLAND_PROTOCOL_INCLUDE}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml}
    COMMENT "Generating the Wayland client code for ${name}")
  list(APPEND WAYLAND_PROTOCOL_SOURCES ${header} ${code})
endforeach()

add_library(parlevo_wayland_protocols STATIC ${WAYLAND_PROTOCOL_SOURCES})
target_include_directories(parlevo_wayland_protocols PUBLIC ${WAYLAND_PROTOCOL_INCLUDE})
target_link_libraries(parlevo_wayland_protocols PUBLIC PkgConfig::WAYLAND_CLIENT)
