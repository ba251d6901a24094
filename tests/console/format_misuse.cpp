// Formats the console must refuse to build. format_misuse_test compiles this file once per
// MISUSE_* name and expects the build to stop on the failure named for that misuse; with
// no name it must build, which shows that the right uses still pass the same checks.
#include <cstdint>

#include "console/console.h"

void misuse() {
  std::int16_t v = 0;
#if defined(MISUSE_percent_x)
  console::printf("%x", 1);
#elif defined(MISUSE_width)
  console::printf("%5d", 1);
#elif defined(MISUSE_ten_decimals)
  console::printf("%.10f", 1.0);
#elif defined(MISUSE_trailing_percent)
  console::printf("100%");
#elif defined(MISUSE_carriage_return)
  console::printf("A\rB");
#elif defined(MISUSE_escape)
  console::printf("\x1b[2J");
#elif defined(MISUSE_real_for_d)
  console::printf("%d", 1.5);
#elif defined(MISUSE_integer_for_f)
  console::printf("%.2f", 3);
#elif defined(MISUSE_bool_for_d)
  console::printf("%d", true);
#elif defined(MISUSE_too_few_arguments)
  console::printf("%d %d", 1);
#elif defined(MISUSE_too_many_arguments)
  console::printf("%d", 1, 2);
#elif defined(MISUSE_argument_without_directive)
  console::eprintf("Divide error\n", 3);
#elif defined(MISUSE_scan_percent_i)
  console::scanf("%i", &v);
#elif defined(MISUSE_scan_with_text)
  console::scanf(" %d", &v);
#elif defined(MISUSE_scan_longer)
  console::scanf("%dd", &v);
#elif defined(MISUSE_no_code_page_850)
  console::printf("€ %d", 1);
#elif defined(MISUSE_text_with_no_code_page_850)
  console::cputs("✓");
#else
  console::printf("\n\tA\a %d %.0f %.9f", 1, 2.0, 3.0f);
  console::printf("%d", static_cast<signed char>(v));
  console::eprintf("Divide error\n");
  console::scanf("%d", &v);
  console::cputs("╔═╗");
#endif
}
