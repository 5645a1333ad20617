# The quality catalogue, the quality state and its engine accessors, the availability probe.
tidewell_test(audition_catalogue SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/CatalogueTest.cpp)
tidewell_test(audition_quality SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/QualityStateTest.cpp)
# Checks the probe against libavcodec and libopus themselves.
tidewell_test(audition_availability SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/AvailabilityTest.cpp
              LIBS PkgConfig::AVCODEC PkgConfig::OPUS)
tidewell_test(audition_quality_threads SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/QualityThreadsTest.cpp
              LABELS concurrency)
# The test counts the probe's format queries through a wrapper of audition::getFormatProperty.
target_link_options(audition_quality_threads PRIVATE "LINKER:--wrap=_ZN8audition17getFormatPropertyEjjPKvPjPv")
