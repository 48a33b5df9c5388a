# brindle_module(NAME target [PLAIN] SOURCES ... [LINKS ...] [PRIVATE_LINKS ...])
# Declares one module: a static library whose headers are included as "module/file.h"
# from src/. PLAIN marks plain C++ without Qt (no moc, rcc or uic).
function(brindle_module)
  cmake_parse_arguments(M "PLAIN" "NAME" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  add_library(${M_NAME} STATIC ${M_SOURCES})
  target_include_directories(${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_features(${M_NAME} PUBLIC cxx_std_20)
  target_link_libraries(${M_NAME} PUBLIC ${M_LINKS} PRIVATE ${M_PRIVATE_LINKS})
  if(M_PLAIN)
    set_target_properties(${M_NAME} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  endif()
endfunction()
