// How far the median of paired rounds' ratios can be trusted on a shared machine, and a
// bound held to it that noise alone does not flip: a bound is missed only when the whole
// interval lies beyond it.
#pragma once

#include <string>
#include <vector>

namespace bench {

// The median and a distribution-free 95% confidence interval for it: the order statistics
// whose ranks the binomial distribution of a median's sample puts 2.5% beyond on each side
// (with too few rounds for that, the smallest and the largest).
struct MedianInterval {
  double low = 0, median = 0, high = 0;
};
MedianInterval median_interval(std::vector<double> values);

enum class Verdict {
  met,             // the median is within the bound
  not_shown_past,  // the median is past it, the interval reaches back within it
  missed,          // the whole interval is past it
};
Verdict at_most(const MedianInterval& m, double bound);
Verdict at_least(const MedianInterval& m, double bound);

// "met", "within noise", "MISSED".
const char* said(Verdict v);

// "1.013 (0.991 to 1.040)", with that many decimals.
std::string with_interval(const MedianInterval& m, int decimals);

}  // namespace bench
