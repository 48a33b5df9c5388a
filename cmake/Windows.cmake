# Windows: Qt Widgets and Qt Network (the command line's commands go over a local socket;
# there is no D-Bus). A Qt without Qt Svg, like the one scripts/windows-qt.sh builds from
# Debian's source, needs the pictures as PNG files (BRINDLE_ASSETS_DIR, which
# scripts/windows.sh renders); the modules link an empty stand-in for it.
find_package(Qt6 6.2 REQUIRED COMPONENTS Core Gui Widgets Network)
find_package(Qt6 QUIET COMPONENTS Svg)
if(NOT TARGET Qt6::Svg)
  if(BRINDLE_ASSETS_DIR STREQUAL "${PROJECT_SOURCE_DIR}/assets")
    message(FATAL_ERROR "This Qt has no Qt Svg: give -DBRINDLE_ASSETS_DIR=<the pictures as PNG files> "
                        "(scripts/windows.sh renders them)")
  endif()
  add_library(brindle_no_svg INTERFACE)
  target_compile_definitions(brindle_no_svg INTERFACE BRINDLE_NO_QT_SVG)
  add_library(Qt6::Svg ALIAS brindle_no_svg)
endif()
