#pragma once
// Dialog templates as bytes (the classic DLGTEMPLATE/DLGITEMTEMPLATE layout): the pages' own
// templates are written from tables at build time and read back when a page builds its controls.
// Reading never goes past the given bytes; a truncated template is refused as a whole.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace scansrc {

inline constexpr std::uint32_t kDsSetFont = 0x40;
// Window styles and the standard class ordinals the project's own templates use.
inline constexpr std::uint32_t kWsVisible = 0x10000000, kWsDisabled = 0x08000000, kWsGroup = 0x00020000,
                               kWsTabStop = 0x00010000, kWsVScroll = 0x00200000;
enum : std::uint16_t { kClassButton = 0x80, kClassEdit, kClassStatic, kClassListBox, kClassScrollBar, kClassComboBox };
// The short names the pages' control tables are written with.
namespace controls {
inline constexpr std::uint32_t kTab = kWsTabStop, kGroup = kWsGroup, kVScroll = kWsVScroll;
inline constexpr std::uint32_t kGroupBox = 7, kAutoCheck = 3, kDropList = 3;
inline constexpr std::uint16_t kButton = kClassButton, kEdit = kClassEdit, kStatic = kClassStatic,
                               kCombo = kClassComboBox;
}  // namespace controls

struct DlgItem {
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  std::uint16_t id = 0;
  // A named class, or for an ordinal 0x80 to 0x85 its standard name; empty for any other ordinal.
  std::string className;
  std::uint16_t classOrdinal = 0;  // 0 when named (the writer writes the name then)
  std::string caption;
};

struct DlgTemplate {
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string className, caption;
  std::uint16_t pointSize = 0;  // with kDsSetFont
  std::string faceName;
  std::vector<DlgItem> items;
};

// "button", "edit", "static", "listbox", "scrollbar", "combobox" for 0x80 to 0x85, else "".
std::string OrdinalClassName(std::uint16_t ordinal);

// One control of a template written from a table: a visible child window of `style`, class by ordinal.
DlgItem DlgControl(std::uint16_t id, std::uint16_t ordinal, std::uint32_t style, int x, int y, int cx, int cy,
                   const char* caption = "");

// A page's template: a child dialog of cx x cy dialog units in "MS Sans Serif" 8.
DlgTemplate PageTemplate(int cx, int cy, std::vector<DlgItem> items);

std::optional<DlgTemplate> ReadDlgTemplate(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> WriteDlgTemplate(const DlgTemplate& t);

}  // namespace scansrc
