# The HTTP session layer on its own (whole update checks over TLS are tested with the update check).
tidewell_test(platform_http SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/platform/HttpSessionTest.cpp LABELS concurrency)
