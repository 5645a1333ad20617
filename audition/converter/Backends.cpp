/*
 * Maps each compressed codec to the library functions that detect, encode and decode it, by a
 * linear search of a constant table.
 */
#include "audition/converter/Backend.h"

namespace audition::converter {
namespace {

constexpr Backend kBackends[] = {
    {Codec::aac, kManufacturerLibavcodec, libav::hasEncoder, libav::hasDecoder, libav::makeEncoder, libav::makeDecoder},
    {Codec::opus, kManufacturerLibopus, opus::hasEncoder, opus::hasDecoder, opus::makeEncoder, opus::makeDecoder},
    {Codec::ima4, kManufacturerLibavcodec, libav::hasEncoder, libav::hasDecoder, libav::makeEncoder, libav::makeDecoder},
    {Codec::ulaw, kManufacturerLibavcodec, libav::hasEncoder, libav::hasDecoder, libav::makeEncoder, libav::makeDecoder},
    {Codec::alaw, kManufacturerLibavcodec, libav::hasEncoder, libav::hasDecoder, libav::makeEncoder, libav::makeDecoder},
};

} // namespace

const Backend* backendFor(Codec codec) noexcept {
    for (const Backend& b : kBackends)
        if (b.codec == codec) return &b;
    // PCM has no row and ends here, as would a codec added to the enum without one, so callers
    // must test for null.
    return nullptr;
}

} // namespace audition::converter
