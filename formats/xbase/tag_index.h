#pragma once
// The tags of a table's index: key expressions over its fields, an optional filter, unique keys.
// Keys live in memory and are built when the index is opened; the index file only lists the tags.
//
// Key expressions: a field name, UPPER(expr), STR(numeric field, width, 0), joined by "+".
// Filters: a field name "=" a number or a quoted text ("TRACK=1").
//
// The index file ("tag list", .CDX here) is text:
//   line 1:    "discforge tag list 1"
//   each tag:  name TAB flags TAB key expression TAB filter      flags: "U" unique keys, "-" not
// It is outside data: it is bounded (kMaxFileBytes, kMaxTags) and any line that does not parse, or
// an expression that names an unknown field, refuses the whole file.
// One thread at a time; owned by its table.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/result.h"

namespace xbase {

struct TagDef {
  std::string name;  // up to 10 characters: letters, digits, "_"
  std::string expression;
  std::string filter;  // "" for none
  bool unique = false;
};

struct FieldDef;

// A parsed key expression or filter, evaluated over a record's field bytes.
class KeyExpression {
 public:
  // `fields` resolves names; `error` says why a text does not parse.
  static std::unique_ptr<KeyExpression> parse(std::string_view text, const std::vector<FieldDef>& fields,
                                              std::string& error);
  static std::unique_ptr<KeyExpression> parseFilter(std::string_view text, const std::vector<FieldDef>& fields,
                                                    std::string& error);
  virtual ~KeyExpression() = default;
  // `field(i)` gives field i's bytes as stored.
  using FieldReader = std::function<std::string_view(int)>;
  virtual std::string key(const FieldReader& field) const = 0;
  // Filters: whether a record belongs to the tag.
  virtual bool accepts(const FieldReader& field) const {
    (void)field;
    return true;
  }
};

class TagIndex {
 public:
  static constexpr std::size_t kMaxFileBytes = 64 * 1024;
  static constexpr std::size_t kMaxTags = 47;
  static constexpr std::size_t kMaxExpression = 220;

  // Parses a tag list against the table's fields.
  static platform::Result parse(std::string_view text, const std::vector<FieldDef>& fields,
                                std::unique_ptr<TagIndex>& out);
  static platform::Result make(const std::vector<TagDef>& tags, const std::vector<FieldDef>& fields,
                               std::unique_ptr<TagIndex>& out);
  std::string text() const;

  std::size_t size() const { return tags_.size(); }
  const TagDef& def(std::size_t tag) const { return tags_[tag].def; }
  int find(std::string_view name) const;  // without regard to ASCII case; -1 when none

  // Keeps every tag's keys in step with record `recno`: `field` reads its new content; a deleted
  // record has no keys.
  void update(std::uint32_t recno, bool deleted, const KeyExpression::FieldReader& field);
  // First record (in key order, then record order) whose key starts with `key`; 0 when none.
  std::uint32_t seek(std::size_t tag, std::string_view key) const;
  // Keys of a tag in order, for checks: (key, record number).
  std::vector<std::pair<std::string, std::uint32_t>> keys(std::size_t tag) const;

 private:
  struct Tag {
    TagDef def;
    std::unique_ptr<KeyExpression> key;
    std::unique_ptr<KeyExpression> filter;
    std::set<std::pair<std::string, std::uint32_t>> entries;
    std::vector<std::string> keyOf;  // by record number - 1; "" with inIndex false when none
    std::vector<bool> inIndex;
  };
  std::vector<Tag> tags_;
};

}  // namespace xbase
