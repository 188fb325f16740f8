#pragma once

// A compiled message catalogue (.mo) read from disk is checked before the
// toolkit parses it: the toolkit trusts the offsets inside and reads
// through a null pointer when one points past the end.

#include <cstddef>

namespace Orbo::Platform {

// True when DATA is a catalogue whose every string lies inside it and ends
// in a NUL: the header, both tables and each string they point at.
bool IsSoundCatalogue(const char* data, std::size_t size);

}  // namespace Orbo::Platform
