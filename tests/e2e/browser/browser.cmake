# Chromium and Firefox showing a chat page whose messages come back: the library the
# end-to-end tests use, and a recording target of it for scripts. Included by the tests
# and, when they are off, by the benchmarks.
if(NOT TARGET brindle_e2e_browser)
  set(_browser_dir ${CMAKE_CURRENT_LIST_DIR})
  add_library(brindle_e2e_browser STATIC ${_browser_dir}/../browsertarget.cpp ${_browser_dir}/../browsertarget.h
                                         ${_browser_dir}/collector.cpp ${_browser_dir}/collector.h)
  target_link_libraries(brindle_e2e_browser PUBLIC Qt6::Core)
  target_include_directories(brindle_e2e_browser PUBLIC ${_browser_dir}/..)
  target_compile_definitions(brindle_e2e_browser PRIVATE BRINDLE_CHAT_PAGE="${_browser_dir}/chat.html")

  add_executable(brindle-browser-target ${_browser_dir}/browsertargetmain.cpp)
  target_link_libraries(brindle-browser-target PRIVATE brindle_e2e_browser Qt6::Core)
endif()
