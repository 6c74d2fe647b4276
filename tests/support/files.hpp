// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// A fresh directory under the system's temporary directory, removed with all
// it holds when the object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
  [[nodiscard]] std::filesystem::path File(const char* name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string ReadWholeFile(const std::filesystem::path& path);

// Hands `filler` bytes of 'x' to `sink` in pieces of at most 64 KiB, then `text`.
void FeedInPieces(std::uint64_t filler, const std::string& text,
                  const std::function<void(const char*, std::size_t)>& sink);

// Writes `filler` bytes of 'x' in pieces, then `text`.
void WriteFileOf(const std::filesystem::path& path, std::uint64_t filler, const std::string& text);

// A program's path as PATH finds it, or empty where it is not installed.
std::string FindOnPath(const char* name);
