#pragma once
// A photo that starts inside a row of its captioned picture, taken as the
// window's open draws it: each row blended with the one below by the
// fraction. One rule for every format restore writes.

#include <cmath>
#include <cstdint>

namespace qm::inspector {

inline std::uint32_t BlendSample(std::uint32_t sample, std::uint32_t below, float fraction)
{
    return std::uint32_t(std::lround(float(sample) * (1 - fraction) + float(below) * fraction));
}

} // namespace qm::inspector
