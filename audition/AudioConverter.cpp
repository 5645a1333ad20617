// Audio converter on libavcodec, libopus and libsoxr (contract in AudioConverter.h).
#include "audition/AudioConverter.h"

namespace audition {

struct AudioConverter::Impl {};

OSStatus getFormatProperty(uint32_t, uint32_t, const void*, uint32_t* size, void*) noexcept {
    if (size) *size = 0;
    return 0;
}

AudioConverter::AudioConverter(std::unique_ptr<Impl> state) noexcept : impl(std::move(state)) {}
AudioConverter::~AudioConverter() = default;

OSStatus AudioConverter::create(const AudioStreamBasicDescription&, const AudioStreamBasicDescription&,
                                std::unique_ptr<AudioConverter>& converter) noexcept {
    converter.reset();
    return kFormatNotSupported;
}

OSStatus AudioConverter::fill(AudioConverterInputProc, void*, uint32_t* packets, AudioBufferList*,
                              AudioStreamPacketDescription*) noexcept {
    if (packets) *packets = 0;
    return kUnspecifiedError;
}
OSStatus AudioConverter::reset() noexcept { return kUnspecifiedError; }
OSStatus AudioConverter::getPropertyInfo(uint32_t, uint32_t*, bool*) const noexcept { return kPropertyNotSupported; }
OSStatus AudioConverter::getProperty(uint32_t, uint32_t*, void*) const noexcept { return kPropertyNotSupported; }
OSStatus AudioConverter::setProperty(uint32_t, uint32_t, const void*) noexcept { return kPropertyNotSupported; }

} // namespace audition
