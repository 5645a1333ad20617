# The codec loop and the MP3 round trip.
tidewell_test(audition_mp3 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/MP3Test.cpp)
tidewell_test(audition_loop SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/LoopTest.cpp LIBS ${MP3LAME_LIBRARY} tidewell_audition_support)
