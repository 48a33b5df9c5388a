# Desktop integration (launcher entry, icon, AppStream metadata) and the Debian package.
# Included from the top-level CMakeLists.txt after the targets exist.

include(GNUInstallDirs)

# One reverse-DNS id names the desktop entry, the icon and the metadata, so that software
# centres and launchers can tie the three together.
set(BRINDLE_APP_ID "org.brindledeck.BrindleDeck")
# Qt takes the X11 WM_CLASS class from the application name, which defaults to the
# executable's name; launchers match running windows to the entry by it.
set(BRINDLE_WM_CLASS "brindledeck")

set(_brindle_pkg_dir ${CMAKE_CURRENT_LIST_DIR})
set(_brindle_pkg_out ${PROJECT_BINARY_DIR}/packaging)

# Exec names the installed program by its full path (KWin grants its protocols by it),
# which is known only when installing: the prefix of `cmake --install --prefix` or the
# package's.
set(BRINDLE_EXEC "${CMAKE_INSTALL_FULL_BINDIR}/brindledeck")
configure_file(${_brindle_pkg_dir}/brindledeck.desktop.in
  ${_brindle_pkg_out}/${BRINDLE_APP_ID}.desktop @ONLY)
configure_file(${_brindle_pkg_dir}/brindledeck.metainfo.xml.in
  ${_brindle_pkg_out}/${BRINDLE_APP_ID}.metainfo.xml @ONLY)

install(CODE "
  file(READ \"${_brindle_pkg_out}/${BRINDLE_APP_ID}.desktop\" _entry)
  string(REPLACE \"${BRINDLE_EXEC}\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/brindledeck\" _entry \"\${_entry}\")
  set(_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  message(STATUS \"Installing: \${_dir}/${BRINDLE_APP_ID}.desktop\")
  file(MAKE_DIRECTORY \"\${_dir}\")
  file(WRITE \"\${_dir}/${BRINDLE_APP_ID}.desktop\" \"\${_entry}\")
")
install(FILES ${_brindle_pkg_out}/${BRINDLE_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/assets/brindledeck.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${BRINDLE_APP_ID}.svg)
# The GNOME Shell extension the GNOME backend talks to is installed with its setup
# command by cmake/GnomeShellExtension.cmake: each user sets it up once
# (brindledeck-setup-gnome), which picks the form their GNOME Shell loads.
# Debian keeps a package's licence as /usr/share/doc/<package>/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brindledeck
  RENAME copyright)

# --- CPack: `cpack -G DEB` in the build directory ---------------------------------------

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "brindledeck")
set(CPACK_PACKAGE_VENDOR "The Brindle Deck Team")
set(CPACK_PACKAGE_CONTACT "The Brindle Deck Team <team@brindledeck.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://brindledeck.example/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bar of macro buttons that types canned text into a chat window")
# dpkg shows the long description as it is written: keep its lines short.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Brindle Deck sits beside a chat program as a narrow bar of macro buttons.\n"
  "A click finds the chat program's window by its exact title, brings it to\n"
  "the front and types the macro's text into it as keystrokes, followed by\n"
  "Enter.\n"
  "\n"
  "It can also type a text file line by line, the clipboard's text and a\n"
  "framed quick bio, and keeps an address book of contacts it can page.\n"
  "It runs in X11 sessions, on wlroots Wayland desktops, and on GNOME\n"
  "Wayland sessions through its GNOME Shell extension.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Brindle Deck Team <team@brindledeck.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# dpkg-shlibdeps names the libraries the executable links. That includes libqt6svg6,
# which also carries the SVG icon plugins, and libqt6gui6, which carries the X11 platform
# plugin on Debian; scripts/package-test.sh checks that both stay in the list.
find_program(BRINDLE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(BRINDLE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-dev, name them by hand (Debian 12 names).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6widgets6 (>= 6.2), libqt6gui6 (>= 6.2), libqt6core6 (>= 6.2), libqt6dbus6 (>= 6.2), libqt6svg6 (>= 6.2), libx11-6, libxtst6, libxkbcommon0, libwayland-client0, libstdc++6, libc6")
endif()
# Qt's Wayland platform plugin: the bar runs as a native Wayland client on desktops
# whose compositor lets it type into other windows, and through XWayland without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")

include(CPack)
