// SPDX-License-Identifier: MIT

#include "support/files.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

TemporaryDirectory::TemporaryDirectory() {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate =
        std::filesystem::temp_directory_path() / ("array-report-test-" + std::to_string(entropy()));
    // False means that the directory already exists, so another number is drawn. Only a directory
    // created here is kept in `path_`, since the destructor deletes everything under it.
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::move(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TemporaryDirectory::~TemporaryDirectory() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened reads as empty, just like one without content.
std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void FeedInPieces(std::uint64_t filler, const std::string& text,
                  const std::function<void(const char*, std::size_t)>& sink) {
  const std::string piece(std::size_t{1} << 16, 'x');
  // A filler of 70000 goes out as 65536 bytes, then 4464. With 0 the loop is skipped and `sink`
  // gets only `text`, even an empty one.
  for (std::uint64_t left = filler; left > 0;) {
    const std::size_t size = left < piece.size() ? static_cast<std::size_t>(left) : piece.size();
    sink(piece.data(), size);
    left -= size;
  }
  sink(text.data(), text.size());
}

void WriteFileOf(const std::filesystem::path& path, std::uint64_t filler, const std::string& text) {
  std::ofstream stream(path, std::ios::binary);
  FeedInPieces(filler, text, [&stream](const char* bytes, std::size_t count) {
    stream.write(bytes, static_cast<std::streamsize>(count));
  });
  // Buffered bytes may fail only when flushed, so the check comes after that. It also catches a
  // failed open or an earlier failed write, as the stream keeps its error state.
  if (!stream.flush()) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

std::string FindOnPath(const char* name) {
  const char* const path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  // Folders are tried in order and the first match wins. An empty entry leaves `name` relative to
  // the current directory.
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    std::error_code ignored;
    if (std::filesystem::is_regular_file(candidate, ignored)) {
      return candidate.string();
    }
  }
  return {};
}
