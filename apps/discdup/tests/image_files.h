#pragma once
// A file of top-level RIFF forms, as a disc image file starts ("imag", "disc", "ofs ").
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>

#include "formats/riff/riff_file.h"

namespace discdup::testing {

inline void WriteForms(const std::filesystem::path& path,
                       std::initializer_list<const char*> forms = {"imag", "disc", "ofs "}) {
  std::unique_ptr<riff::RiffFile> f;
  ASSERT_TRUE(riff::RiffFile::open(path, riff::OpenMode::create, f));
  for (const char* form : forms) {
    ASSERT_TRUE(f->createForm(riff::kRiff, riff::makeFourCC(form[0], form[1], form[2], form[3])));
    ASSERT_TRUE(f->ascend());
  }
  ASSERT_TRUE(f->close());
}

}  // namespace discdup::testing
