// The published initial values of the Blowfish P-array and S-boxes.
#pragma once

#include <cstdint>

namespace qor {

extern const std::uint32_t kBlowfishInitialP[18];
extern const std::uint32_t kBlowfishInitialS[4][256];

}  // namespace qor
