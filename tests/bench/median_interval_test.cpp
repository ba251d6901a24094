#include "bench/median_interval.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The ranks a 95% interval of the median takes, from the binomial distribution's tables:
// the k-th smallest and the k-th largest of n, with 2.5% or less beyond each.
TEST(MedianInterval, TakesTheRanksTheBinomialTablesGive) {
  struct Case {
    int n, low_rank, high_rank;
  };
  for (const Case c : {Case{1, 1, 1}, Case{2, 1, 2}, Case{7, 1, 7}, Case{9, 2, 8}, Case{11, 2, 10},
                       Case{15, 4, 12}, Case{31, 10, 22}, Case{45, 16, 30}}) {
    std::vector<double> values;
    for (int i = c.n; i >= 1; --i) values.push_back(i);  // given in any order
    const bench::MedianInterval m = bench::median_interval(values);
    EXPECT_EQ(m.low, c.low_rank) << c.n;
    EXPECT_EQ(m.high, c.high_rank) << c.n;
    EXPECT_EQ(m.median, (c.n + 1) / 2.0) << c.n;
  }
}

TEST(MedianInterval, MissesABoundOnlyWhenTheWholeIntervalIsPastIt) {
  struct Case {
    bench::MedianInterval m;
    bench::Verdict at_most_one, at_least_one;
  };
  using V = bench::Verdict;
  for (const Case c :
       {Case{{0.8, 0.9, 0.95}, V::met, V::missed},
        Case{{0.95, 1.05, 1.1}, V::not_shown_past, V::met},
        Case{{0.9, 0.97, 1.02}, V::met, V::not_shown_past},
        Case{{1.01, 1.2, 1.3}, V::missed, V::met}, Case{{1.0, 1.0, 1.0}, V::met, V::met}}) {
    EXPECT_EQ(bench::at_most(c.m, 1.0), c.at_most_one) << c.m.median;
    EXPECT_EQ(bench::at_least(c.m, 1.0), c.at_least_one) << c.m.median;
  }
}

}  // namespace
