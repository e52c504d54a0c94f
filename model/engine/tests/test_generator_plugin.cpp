// A generator library that answers the three factory exports with the fake generator, for the
// tests of the session binding: it stands for a plug-in other than isogen ("Joliet").
#include "fake_generator.h"

using engine::testing::FakeContainer;
using engine::testing::FakeGenerator;

extern "C" {

__attribute__((visibility("default"))) fsgen::FileSystem* InitializeFileSystem(layoutdb::Database* db,
                                                                               fsgen::CFileSystemProperties** container,
                                                                               unsigned short, int) noexcept try {
  auto* g = new FakeGenerator(db, container ? *container : nullptr, "Joliet");
  if (container && !*container) *container = g->GetFileSystemProperties();
  return g;
} catch (...) {
  return nullptr;
}

__attribute__((visibility("default"))) fsgen::CFileSystemProperties* InitializePropertyContainer() noexcept try {
  return new FakeContainer("Joliet");
} catch (...) {
  return nullptr;
}

__attribute__((visibility("default"))) fsgen::FileSystem* InitializeDefaultFileSystem() noexcept try {
  return new FakeGenerator(nullptr, nullptr, "Joliet");
} catch (...) {
  return nullptr;
}
}
