// The text a format makes, byte for byte, without a console: every directive, the
// rounding of reals and the 16-bit "%d".
#include "console/format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace {

using console::Format;

// What printf would hand the screen: the format's code page 850 bytes, arguments filled.
template <class... Args>
std::string formatted(const Format<std::type_identity_t<Args>...>& format, Args... args) {
  const std::array<console::FormatArg, sizeof...(Args)> packed = {console::to_format_arg(args)...};
  std::string text;
  console::format_into(format.bytes(), packed,
                       [&text](std::uint8_t code) { text.push_back(static_cast<char>(code)); });
  return text;
}

TEST(Format, EveryDirectiveAndTheTextAroundIt) {
  struct Case {
    std::string made;
    std::string expected;
  };
  const Case cases[] = {
      {formatted("LA SUMA ES %d", 42), "LA SUMA ES 42"},
      {formatted("%d", -7), "-7"},
      {formatted("%d%d", 1, 2), "12"},
      {formatted("[%d]", 0), "[0]"},
      {formatted("%.0f", 3.14159265358979), "3"},
      {formatted("%.1f", 3.14159265358979), "3.1"},
      {formatted("%.2f", 3.14159265358979), "3.14"},
      {formatted("%.3f", 3.14159265358979), "3.142"},
      {formatted("%.4f", 3.14159265358979), "3.1416"},
      {formatted("%.5f", 3.14159265358979), "3.14159"},
      {formatted("%.6f", 3.14159265358979), "3.141593"},
      {formatted("%.7f", 3.14159265358979), "3.1415927"},
      {formatted("%.8f", 3.14159265358979), "3.14159265"},
      {formatted("%.9f", 3.14159265358979), "3.141592654"},
      {formatted("%.4f", 3.1416f), "3.1416"},  // a float widened, not a double's digits
      {formatted("\n\tNum. PI: %.4f", 3.1416f), "\n\tNum. PI: 3.1416"},
      {formatted("Base: %d y %.2f\a", 5, -0.5), "Base: 5 y -0.50\a"},
      // Spanish letters become their code page 850 codes.
      {formatted("NÚMERO %d", 1), "N\xE9MERO 1"},
      {formatted("POTENCIACIÓN"), "POTENCIACI\xE0N"},
      {formatted(""), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.made, c.expected);
}

// "%.Nf" rounds the exact binary value to nearest, and a tie to even: the text a PC's
// printf shows for the same double.
TEST(Format, RealsRoundToNearestAndTiesToEven) {
  struct Case {
    std::string made;
    const char* expected;
  };
  const Case cases[] = {
      {formatted("%.0f", 0.5), "0"},
      {formatted("%.0f", 1.5), "2"},
      {formatted("%.0f", 2.5), "2"},
      {formatted("%.0f", 2.5000001), "3"},
      {formatted("%.0f", -2.5), "-2"},
      {formatted("%.0f", 0.49999999999999994), "0"},
      {formatted("%.2f", 0.125), "0.12"},
      {formatted("%.2f", 0.375), "0.38"},
      {formatted("%.2f", 2.675), "2.67"},  // 2.67499999... in binary
      {formatted("%.1f", 0.05), "0.1"},    // 0.05000000000000000277 in binary
      {formatted("%.3f", 9.9995), "9.999"},
      {formatted("%.3f", 9.99951), "10.000"},
      {formatted("%.2f", -0.001), "-0.00"},
      {formatted("%.9f", 1e-10), "0.000000000"},
      {formatted("%.0f", 1e20), "100000000000000000000"},
      {formatted("%.4f", 78.5398f), "78.5398"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.made, c.expected);
}

// "%d" shows a 16-bit int, whatever integer type the program hands it: the low 16 bits
// as a signed value.
TEST(Format, IntegersShowTheirLow16BitsSigned) {
  struct Case {
    std::string made;
    const char* expected;
  };
  const Case cases[] = {
      {formatted("%d", std::int16_t{32767}), "32767"},
      {formatted("%d", std::int16_t{-32768}), "-32768"},
      {formatted("%d", 32768), "-32768"},
      {formatted("%d", 40000), "-25536"},
      {formatted("%d", -40000), "25536"},
      {formatted("%d", 65535), "-1"},
      {formatted("%d", 65536), "0"},
      {formatted("%d", 70000), "4464"},
      {formatted("%d", std::numeric_limits<long long>::min()), "0"},
      {formatted("%d", (1LL << 40) + 5), "5"},
      {formatted("%d", 4294967295u), "-1"},
      {formatted("%d", static_cast<unsigned char>(200)), "200"},
      {formatted("%d", static_cast<signed char>(-5)), "-5"},
      {formatted("%d", 'A'), "65"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.made, c.expected);
}

}  // namespace
