# brindle-seat-devices, for the Wayland tests and benchmarks (tests/e2e/sway.sh --devices).
if(TARGET brindle-seat-devices OR NOT TARGET brindle_platform_wayland)
  return()
endif()

# A pointer and a keyboard for the headless seat, as a user's seat has (see seatdevices.c).
get_filename_component(wlr_protocols ${BRINDLE_FOREIGN_TOPLEVEL_XML} DIRECTORY)
set(pointer_xml ${wlr_protocols}/wlr-virtual-pointer-unstable-v1.xml)
set(pointer_code ${CMAKE_BINARY_DIR}/seatdevices)
file(MAKE_DIRECTORY ${pointer_code})
add_custom_command(
  OUTPUT ${pointer_code}/wlr-virtual-pointer-unstable-v1-client-protocol.h
         ${pointer_code}/wlr-virtual-pointer-unstable-v1-protocol.c
  COMMAND ${WAYLAND_SCANNER} client-header ${pointer_xml} ${pointer_code}/wlr-virtual-pointer-unstable-v1-client-protocol.h
  COMMAND ${WAYLAND_SCANNER} private-code ${pointer_xml} ${pointer_code}/wlr-virtual-pointer-unstable-v1-protocol.c
  DEPENDS ${pointer_xml}
  VERBATIM)
add_executable(brindle-seat-devices ${CMAKE_CURRENT_LIST_DIR}/targets/seatdevices.c
  ${pointer_code}/wlr-virtual-pointer-unstable-v1-client-protocol.h
  ${pointer_code}/wlr-virtual-pointer-unstable-v1-protocol.c)
# The virtual keyboard's interface comes with the backend's generated code.
target_include_directories(brindle-seat-devices PRIVATE ${pointer_code} ${BRINDLE_WAYLAND_GENERATED})
target_link_libraries(brindle-seat-devices PRIVATE brindle_platform_wayland PkgConfig::WAYLAND_CLIENT)
set_target_properties(brindle-seat-devices PROPERTIES AUTOMOC OFF)
