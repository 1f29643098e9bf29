// Rounding to the nearest whole number with halves going to the even neighbour, as the
// window placement and the progress bar's text position ask for.
#pragma once

#include <cmath>

namespace museload {

inline double round_half_even(double value) {
  return std::nearbyint(value);  // the default rounding mode rounds halves to even
}

}  // namespace museload
