# The GNOME Shell extension, in the two forms GNOME Shell loads: a script with imports.*
# (43, 44) and an ES module (45 and later). Both are the one service of
# assets/gnome-shell/service.js between the head and tail of their form, put together
# here into ${BRINDLE_GNOME_VARIANTS}/<form>/brindledeck@brindledeck.org, with the
# command that sets up the right one for a user (brindledeck-setup-gnome).

include(GNUInstallDirs)

set(_gse_src ${PROJECT_SOURCE_DIR}/assets/gnome-shell)
set(BRINDLE_GNOME_VARIANTS ${PROJECT_BINARY_DIR}/gnome-shell)
set(BRINDLE_GNOME_SETUP ${PROJECT_BINARY_DIR}/gnome-shell/brindledeck-setup-gnome)

file(READ ${_gse_src}/service.js _gse_service)
# What the extension is made of, as a stamp it answers with and the program compiles in:
# after an update GNOME Shell runs the copy it loaded at login until the user logs in
# again, and the program says so when that copy is not its own.
set(_gse_all "${_gse_service}")
foreach(_form 43 45)
  foreach(_part head.js tail.js metadata.json)
    file(READ ${_gse_src}/${_form}/${_part} _gse_part)
    string(APPEND _gse_all "${_gse_part}")
  endforeach()
endforeach()
string(SHA256 _gse_hash "${_gse_all}")
string(SUBSTRING "${_gse_hash}" 0 16 BRINDLE_GNOME_BUILD)
foreach(_form 43 45)
  file(READ ${_gse_src}/${_form}/head.js _gse_head)
  file(READ ${_gse_src}/${_form}/tail.js _gse_tail)
  set(_gse_dir ${BRINDLE_GNOME_VARIANTS}/${_form}/brindledeck@brindledeck.org)
  file(MAKE_DIRECTORY ${_gse_dir})
  # Rewritten only when it changes, so that nothing depending on it reruns.
  file(CONFIGURE OUTPUT ${_gse_dir}/extension.js CONTENT "${_gse_head}${_gse_service}${_gse_tail}" @ONLY)
  configure_file(${_gse_src}/${_form}/metadata.json ${_gse_dir}/metadata.json COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${_gse_src}/${_form}/head.js ${_gse_src}/${_form}/tail.js ${_gse_src}/${_form}/metadata.json)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_gse_src}/service.js)

file(RELATIVE_PATH BRINDLE_DATA_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR})
configure_file(${_gse_src}/brindledeck-setup-gnome.in ${BRINDLE_GNOME_SETUP} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(DIRECTORY ${BRINDLE_GNOME_VARIANTS}/43 ${BRINDLE_GNOME_VARIANTS}/45
  DESTINATION ${CMAKE_INSTALL_DATADIR}/brindledeck/gnome-shell)
install(PROGRAMS ${BRINDLE_GNOME_SETUP} DESTINATION ${CMAKE_INSTALL_BINDIR})
