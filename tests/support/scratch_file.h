// Files a test hands a program or reads back from it (a redirected stream, a fifo, a pid
// file, a log, a terminal database): each a path of its own in the test run's temporary folder,
// never shared with a parallel run, and removed when the test is done with it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace pty_testing {

inline std::string unique_scratch_path(std::string_view what) {
  static int counter = 0;
  return ::testing::TempDir() + "scratch_" + std::to_string(getpid()) + "_" +
         std::to_string(++counter) + "_" + std::string(what);
}

// The whole content of a file, byte for byte; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScratchFile {
 public:
  // `what` ends the file's name, to tell the files of one test apart.
  explicit ScratchFile(std::string_view what) : path_(unique_scratch_path(what)) {
    std::remove(path_.c_str());
  }
  ~ScratchFile() { std::remove(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }
  std::string contents() const { return read_file(path_); }
  std::vector<std::string> lines() const {
    std::ifstream in(path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void write(std::string_view text) const { std::ofstream(path_, std::ios::binary) << text; }

 private:
  std::string path_;
};

// A folder of the same kind, removed with all it holds.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string_view what) : path_(unique_scratch_path(what)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Compiles terminfo source into the terminal database `directory`, extended capabilities
// kept. tic writes to ~/.terminfo when the directory is missing: it is made first.
inline void compile_terminfo(const std::string& source, const std::string& directory) {
  std::filesystem::create_directories(directory);
  const ScratchFile file("terminfo.src");
  file.write(source);
  const std::string command = "tic -x -o " + directory + " " + file.path() + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << source;
}

}  // namespace pty_testing
