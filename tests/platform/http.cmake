# The HTTP session layer on its own (whole update checks over TLS are tested with the update check).
# The programs that link the stalled name server (StalledResolver.h) export their symbols, so that
# its getaddrinfo is the one every library of the process calls.
find_package(OpenSSL REQUIRED)

tidewell_test(platform_http
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/platform/HttpSessionTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/platform/StalledResolver.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/support/TlsServer.cpp
  LIBS OpenSSL::SSL OpenSSL::Crypto ${CMAKE_DL_LIBS}
  LABELS concurrency)
set_target_properties(platform_http PROPERTIES ENABLE_EXPORTS ON)

# Unloading: the session in a module that a program without libcurl of its own loads and
# unloads, as a host loads a plug-in.
add_library(http_module MODULE ${CMAKE_CURRENT_SOURCE_DIR}/platform/HttpModule.cpp)
tidewell_warnings(${CMAKE_CURRENT_SOURCE_DIR}/platform/HttpModule.cpp)
target_link_libraries(http_module PRIVATE tidewell_core)
# Only the libraries the session uses: others would be loaded and unloaded with the module for
# nothing, and what their start-up allocated would then read as leaks.
target_link_options(http_module PRIVATE -Wl,--as-needed)
set_target_properties(http_module PROPERTIES CXX_VISIBILITY_PRESET hidden)
# GCC's "unique" symbols (here make_shared's type tag) make the C library keep a module loaded for
# good; they keep today's plug-in loaded too, but a build without them (clang, -fno-gnu-unique)
# is unloaded by dlclose, and that is what is tested.
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/platform/HttpModule.cpp APPEND PROPERTY COMPILE_OPTIONS
  $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)

set(TIDEWELL_HTTP_UNLOAD_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/HttpUnloadTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/StalledResolver.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/TlsServer.cpp)
add_executable(platform_http_unload ${TIDEWELL_HTTP_UNLOAD_SOURCES})
tidewell_warnings(${TIDEWELL_HTTP_UNLOAD_SOURCES})
target_include_directories(platform_http_unload PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(platform_http_unload PRIVATE GTest::gtest GTest::gtest_main OpenSSL::SSL OpenSSL::Crypto
  Threads::Threads ${CMAKE_DL_LIBS})
target_compile_definitions(platform_http_unload PRIVATE TIDEWELL_HTTP_MODULE="$<TARGET_FILE:http_module>")
set_target_properties(platform_http_unload PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(platform_http_unload http_module)
gtest_discover_tests(platform_http_unload
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 ENVIRONMENT "DISPLAY=:65534")

# The same name server for LD_PRELOAD into a real program, every lookup waiting
# $TIDEWELL_STALL_SECONDS (a DAW on a machine whose name server does not answer).
add_library(stalled_resolver MODULE ${CMAKE_CURRENT_SOURCE_DIR}/platform/StalledResolver.cpp)
tidewell_warnings(${CMAKE_CURRENT_SOURCE_DIR}/platform/StalledResolver.cpp)
target_include_directories(stalled_resolver PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(stalled_resolver PRIVATE ${CMAKE_DL_LIBS})

if(TARGET tidewell-editor-shot AND TARGET Tidewell_VST3)
  add_test(NAME platform_quit_while_lookup_hangs
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/WithXvfb.sh
            bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/QuitWhileLookupHangs.sh
            $<TARGET_FILE:tidewell-editor-shot>
            "$<GENEX_EVAL:$<TARGET_PROPERTY:Tidewell_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
            $<TARGET_FILE:stalled_resolver>)
  set_tests_properties(platform_quit_while_lookup_hangs PROPERTIES TIMEOUT 120)
endif()
