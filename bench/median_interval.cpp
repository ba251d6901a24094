#include "bench/median_interval.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace bench {
namespace {

constexpr double kTail = 0.025;

// The largest rank k (from 1) for which the k-th smallest of n values lies above the median
// with a chance of at most kTail: P(Binomial(n, 1/2) <= k - 1). 1 when no rank is that sure.
std::size_t lower_rank(std::size_t n) {
  double term = 1;  // C(n, i) / 2^n, built up from i = 0
  for (std::size_t i = 0; i < n; ++i) term /= 2;
  double below = 0;
  std::size_t k = 1;
  for (std::size_t i = 0; i < n; ++i) {
    below += term;  // P(B <= i)
    if (below > kTail) break;
    k = i + 1;
    term = term * static_cast<double>(n - i) / static_cast<double>(i + 1);
  }
  return std::min(k, (n + 1) / 2);
}

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

MedianInterval median_interval(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size(), mid = n / 2;
  const double median = n % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
  const std::size_t k = lower_rank(n);
  return {values[k - 1], median, values[n - k]};
}

Verdict at_most(const MedianInterval& m, double bound) {
  if (m.median <= bound) return Verdict::met;
  return m.low <= bound ? Verdict::not_shown_past : Verdict::missed;
}

Verdict at_least(const MedianInterval& m, double bound) {
  if (m.median >= bound) return Verdict::met;
  return m.high >= bound ? Verdict::not_shown_past : Verdict::missed;
}

const char* said(Verdict v) {
  constexpr const char* kSaid[] = {"met", "within noise", "MISSED"};
  return kSaid[static_cast<int>(v)];
}

std::string with_interval(const MedianInterval& m, int decimals) {
  return fixed(m.median, decimals) + " (" + fixed(m.low, decimals) + " to " +
         fixed(m.high, decimals) + ")";
}

}  // namespace bench
