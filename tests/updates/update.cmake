# The update check: the page scan, the schedule and record, and whole checks against a real
# HTTPS server on 127.0.0.1 (certificates made by the openssl program at test time).
find_package(OpenSSL REQUIRED)

tidewell_test(ui_update_parse SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/updates/UpdateParseTest.cpp)

tidewell_test(ui_update_check
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/updates/UpdateCheckTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/support/TlsServer.cpp
  LIBS OpenSSL::SSL OpenSSL::Crypto
  LABELS concurrency)
