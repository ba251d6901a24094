// Whether a whole-number power overflows a double when it is computed as exp(b ln a).
#pragma once

#include <bit>
#include <cstdint>

namespace calculadora {

// ln of a whole number from 2 to 32768, to about one part in 10^16: x = m 2^k with m
// between sqrt(1/2) and sqrt(2), ln m = 2 atanh((m - 1) / (m + 1)) summed as its series.
// Computed here so that the program does not load the mathematics library (a third of a
// megabyte of resident pages) for one logarithm on a failure path.
constexpr double natural_log(std::uint32_t x) {
  int k = static_cast<int>(std::bit_width(x)) - 1;
  double m = static_cast<double>(x) / static_cast<double>(std::uint64_t{1} << k);
  if (m > 1.4142135623730951) {
    m /= 2.0;
    ++k;
  }
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  double series = 0.0;
  for (int n = 27; n >= 1; n -= 2) series = series * s2 + 1.0 / n;
  // ln 2 split so that k ln 2 keeps its low bits.
  constexpr double ln2_high = 0.693147180369123816490;  // 0x1.62e42feep-1
  constexpr double ln2_low = 1.90821492927058770002e-10;
  return k * ln2_high + (k * ln2_low + 2.0 * s * series);
}

// base^exponent, for base from 2 to 32768 and exponent above 0, reaches exp's overflow
// threshold: b ln a >= 709.7822265625. Closest to it, b ln a stands 3 parts in 10^9 away
// (a = 16698, b = 73), far beyond what the logarithm's last bits could change.
constexpr bool power_overflows_double(std::uint32_t base, int exponent) {
  return exponent * natural_log(base) >= 709.7822265625;
}

}  // namespace calculadora
