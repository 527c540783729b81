// The intro's tune: the HSC module that art/make_tune.py makes from the score art/tune.txt
// (the same bytes as art/tune.hsc), kept in intro/tune_data.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace intro {

extern const uint8_t kTuneArt[];
extern const size_t kTuneArtSize;

}  // namespace intro
