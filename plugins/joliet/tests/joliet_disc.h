#pragma once
// A Joliet disc made by the generator, as the recorder would leave it: the file-system image
// followed by each file's data at its block, all behind `sessionStart` blocks of an earlier
// session (zeros). For the oracle and import tests.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plugins/isogen/tests/generation_fixture.h"
#include "plugins/joliet/joliet_file_sys.h"

namespace fsgen::testing {

struct JolietDiscOptions {
  DataMode mode = layoutdb::kMode1;
  std::uint16_t blockSize = 2048;
  std::uint32_t sessionStart = 0;
  std::string volumeLabel;
  std::time_t specificDate = 0;  // not 0: the records' date of the user's choice
};

// Generates `layout` (failing the test when the generation does not succeed) and answers the
// disc's bytes; `generator`, when given, receives the generator.
std::vector<std::uint8_t> makeJolietDisc(SourceLayout& layout, const JolietDiscOptions& options,
                                         std::unique_ptr<joliet::JolietFileSys>* generator = nullptr);

}  // namespace fsgen::testing
