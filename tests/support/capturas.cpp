// capturas PROGRAM_DIR OUT_DIR [NAME...]
//
// Draws the README's pictures of the programs' screens into OUT_DIR/<name>.svg: every one
// of them, or only those named. Ends with status 1 if any could not be made.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "tests/support/screen_pictures.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PROGRAM_DIR OUT_DIR [NAME...]\n", argv[0]);
    return 2;
  }
  const std::string program_dir = argv[1];
  const std::string out_dir = argv[2];
  auto wanted = [&](std::string_view name) {
    if (argc == 3) return true;
    for (int i = 3; i < argc; ++i) {
      if (name == argv[i]) return true;
    }
    return false;
  };

  int failures = 0;
  for (const auto& picture : screen_pictures::pictures()) {
    if (!wanted(picture.name)) continue;
    std::string error;
    const auto svg = screen_pictures::take(picture, program_dir, error);
    const std::string path = out_dir + "/" + std::string(picture.name) + ".svg";
    if (!svg) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
      ++failures;
      continue;
    }
    if (!(std::ofstream(path, std::ios::binary) << *svg)) {
      std::fprintf(stderr, "%s: cannot write it\n", path.c_str());
      ++failures;
      continue;
    }
    std::printf("%s\n", path.c_str());
  }
  return failures == 0 ? 0 : 1;
}
