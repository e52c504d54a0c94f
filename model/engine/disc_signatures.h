#pragma once
// The process-wide table of source audio CDs (CDSig: signature, artist, title), archived with the
// layout. Thread-safe.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/archive.h"

namespace engine {

class CDSig : public platform::CObject {
  DECLARE_SERIAL(CDSig)
 public:
  CDSig() = default;
  // Signature, artist, title.
  void Serialize(platform::CArchive& ar) override;

  std::uint32_t signature = 0;
  std::string artist;
  std::string title;
};

struct DiscSignatureEntry {
  std::uint32_t signature;
  std::string artist, title;
};

std::optional<DiscSignatureEntry> FindDiscSignature(std::uint32_t signature);
// Appends an unknown signature; a known one takes the texts only when both are non-empty.
void RegisterDiscSignature(std::uint32_t signature, const std::string& artist, const std::string& title);
void ClearDiscSignatures();
// The table as an object array; loading replaces it.
void SerializeDiscSignatures(platform::CArchive& ar);

}  // namespace engine
