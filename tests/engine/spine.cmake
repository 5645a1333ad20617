tidewell_test(engine_state_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine/EngineStateTest.cpp LABELS concurrency)
tidewell_test(protocol_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine/ProtocolTest.cpp)
tidewell_test(audio_path_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine/AudioPathTest.cpp LABELS concurrency)
