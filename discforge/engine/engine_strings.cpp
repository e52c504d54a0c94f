// The engine's own texts by number, as the program's string table holds them.
#include <map>

#include "discforge/engine/engine_env.h"

namespace engine {
namespace {

class BuiltInStrings : public StringTable {
 public:
  std::string Text(int id) const override {
    static const std::map<int, const char*> texts = {
        {1310, "Placeholder for the image header"},
        {1404, "The disc image file \"%1\" could not be created."},
        {1405, "The disc image file \"%1\" could not be opened for reading."},
        {1406, "An attempt to write the track offsets to the disc image file \"%1\" failed. You may not be able to "
               "use this file for creating a disc. "},
        {1407, "An attempt to close the disc image file \"%1\" failed. "},
        {1408, "An attempt to write the custom headers to the disc image file \"%1\" failed. "},
        {1409, "The current track could not be written to the disc image file \"%1\"."},
        {1410, "The file \"%1\" could not be written to the disc image file \"%2\"."},
        {1411, "The contents of the disc image file \"%1\" could not be read. A disc cannot be created using this "
               "file."},
        {1471, "The current track contains more than 100 form transitions. A disc image cannot handle more than "
               "100 form transitions on a single track."},
        {1472, "A new RIFF chunk could not be created for the current track. The track cannot be written to the "
               "image file \"%1\"."},
    };
    auto it = texts.find(id);
    return it == texts.end() ? std::string() : std::string(it->second);
  }
};

}  // namespace

const StringTable& EngineStrings() {
  static const BuiltInStrings table;
  return table;
}

}  // namespace engine
