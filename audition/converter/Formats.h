#pragma once
// The formats the converter knows, and their completion: zero fields filled in, the others
// checked against the format (rules in AudioConverter.h).

#include "audition/AudioConverter.h"

namespace audition::converter {

enum class Codec { pcm, aac, opus, ima4, ulaw, alaw };

// The codec of a format ID; false for a format this layer does not know.
bool codecOf(uint32_t format, Codec& codec) noexcept;

// Fills the zero fields of `d` and checks the others; kFormatNotSupported when they disagree.
OSStatus completeDescription(AudioStreamBasicDescription& d) noexcept;

} // namespace audition::converter
