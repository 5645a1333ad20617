# Preferences and notifications: one process, then two processes of the same user.
add_executable(prefs_peer ${CMAKE_CURRENT_SOURCE_DIR}/platform/PrefsPeer.cpp)
tidewell_warnings(${CMAKE_CURRENT_SOURCE_DIR}/platform/PrefsPeer.cpp)
target_link_libraries(prefs_peer PRIVATE tidewell_core)

tidewell_test(platform_preferences SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/platform/PreferencesTest.cpp)

tidewell_test(platform_shared
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/platform/NotificationsTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/platform/CrossProcessTest.cpp
  LABELS concurrency)
target_compile_definitions(platform_shared PRIVATE TIDEWELL_PREFS_PEER="$<TARGET_FILE:prefs_peer>")
add_dependencies(platform_shared prefs_peer)
