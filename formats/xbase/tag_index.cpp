/*
 * Compiles the text of index tags into small trees that compute a record's key, and keeps each
 * tag's keys in memory as an ordered set of (key, record number) pairs. A tag list read from text
 * is split into definitions, which then take the same route as definitions handed over directly:
 * name check, duplicate check, parsing against the table's fields. Field names are resolved to
 * positions while parsing, so evaluation reads fields by number. A new index holds no keys; a
 * record can be found only after an update call has entered it.
 */
#include "formats/xbase/tag_index.h"

#include <cctype>
#include <cstdio>

#include "formats/xbase/table.h"
#include "platform/core/text.h"

namespace xbase {
namespace {

using platform::Errc;
using platform::Result;

constexpr std::string_view kTagListHeader = "discforge tag list 1";

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

int findField(const std::vector<FieldDef>& fields, std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (platform::equalsNoCaseAscii(fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

// Parses numbers of a numeric field's text; leading blanks allowed.
bool parseLong(std::string_view s, long& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return false;
  bool neg = false;
  if (s.front() == '-' || s.front() == '+') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 18) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // `out` is written only on success, so a caller's preset value survives text that is not a
  // number.
  out = neg ? -v : v;
  return true;
}

struct FieldTerm : KeyExpression {
  int field;
  explicit FieldTerm(int f) : field(f) {}
  std::string key(const FieldReader& r) const override { return std::string(r(field)); }
};

// Folds ASCII letters byte by byte, so the key keeps its length and the bytes of multi-byte
// characters pass unchanged.
struct UpperTerm : KeyExpression {
  std::unique_ptr<KeyExpression> inner;
  std::string key(const FieldReader& r) const override {
    std::string s = inner->key(r);
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
  }
};

struct StrTerm : KeyExpression {
  int field;
  int width;
  std::string key(const FieldReader& r) const override {
    long v = 0;
    // The result is ignored on purpose: a blank field leaves `v` at 0, so its key at width 3 is "
    // 0".
    parseLong(r(field), v);
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
    // Right alignment makes byte order agree with numeric order for numbers that are not negative:
    // "  9" sorts before " 10", while "9" would sort after "10".
    return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
  }
};

struct Concat : KeyExpression {
  std::vector<std::unique_ptr<KeyExpression>> parts;
  std::string key(const FieldReader& r) const override {
    std::string s;
    for (auto& p : parts) s += p->key(r);
    return s;
  }
};

// The form of the value in the filter text picks the comparison, not the field's type: SIG=1 reads
// the text field as a number. `key` stays empty because a filter only decides whether a record
// belongs.
struct Filter : KeyExpression {
  int field;
  bool numeric;
  long number = 0;
  std::string text;
  std::string key(const FieldReader&) const override { return {}; }
  bool accepts(const FieldReader& r) const override {
    std::string_view v = r(field);
    if (numeric) {
      long got = 0;
      // Unlike in StrTerm, a blank field is not 0 here: it matches no number.
      return parseLong(v, got) && got == number;
    }
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    // Only the field loses its trailing blanks, so a filter text that ends in a blank matches
    // nothing, and '' matches a blank field. Case counts.
    return v == text;
  }
};

// Recursive descent over one text. The text and the field list are borrowed and must outlive the
// parser, but the tree it returns holds only field positions and copied text. A null result means
// failure, with the reason in `error_`.
class Parser {
 public:
  Parser(std::string_view s, const std::vector<FieldDef>& fields) : s_(s), fields_(fields) {}

  std::unique_ptr<KeyExpression> expression() {
    auto all = std::make_unique<Concat>();
    for (;;) {
      // Counts open levels, not terms: the count drops again after each term, so a long "+" chain
      // costs nothing, while UPPER inside UPPER adds one each. Fifteen nested UPPERs around a
      // field reach 16 and pass; sixteen fail. This bounds the recursion.
      if (++depth_ > 16) return fail("nested too deeply");
      auto t = term();
      --depth_;
      if (!t) return nullptr;
      all->parts.push_back(std::move(t));
      skip();
      if (pos_ < s_.size() && s_[pos_] == '+') {
        ++pos_;
        continue;
      }
      break;
    }
    if (all->parts.size() == 1) return std::move(all->parts.front());
    return all;
  }
  std::unique_ptr<KeyExpression> filter() {
    skip();
    std::string name = ident();
    int f = findField(fields_, name);
    if (f < 0) return fail("unknown field '" + name + "'");
    skip();
    if (pos_ >= s_.size() || s_[pos_] != '=') return fail("'=' expected");
    ++pos_;
    skip();
    auto out = std::make_unique<Filter>();
    out->field = f;
    if (pos_ < s_.size() && (s_[pos_] == '"' || s_[pos_] == '\'')) {
      char q = s_[pos_++];
      // The text ends at the next quote of the same kind. There is no escape, but the other kind
      // of quote may stand inside.
      std::size_t end = s_.find(q, pos_);
      if (end == std::string_view::npos) return fail("unterminated text");
      out->numeric = false;
      out->text = std::string(s_.substr(pos_, end - pos_));
      pos_ = end + 1;
    } else {
      // Digits and "-" are gathered loosely and parseLong judges them, so "1-2" and an empty value
      // are both refused.
      std::size_t start = pos_;
      while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '-')) ++pos_;
      out->numeric = true;
      if (!parseLong(s_.substr(start, pos_ - start), out->number)) return fail("number expected");
    }
    return out;
  }
  bool atEnd() {
    skip();
    return pos_ == s_.size();
  }
  const std::string& error() const { return error_; }

 private:
  std::unique_ptr<KeyExpression> fail(std::string why) {
    // The first reason is kept, since it is the one nearest the cause.
    if (error_.empty()) error_ = std::move(why);
    return nullptr;
  }
  void skip() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }
  std::string ident() {
    std::size_t start = pos_;
    while (pos_ < s_.size() && isNameChar(s_[pos_])) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }
  bool expect(char c) {
    skip();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Takes at most four digits, which keeps std::stoi within range. Digits beyond that stay unread
  // and make the caller's next check fail: in STR(TRACK,00012) the width reads as 1 and the "2" is
  // not a ")".
  bool integer(int& out) {
    skip();
    std::size_t start = pos_;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])) && pos_ - start < 4) ++pos_;
    if (pos_ == start) return false;
    out = std::stoi(std::string(s_.substr(start, pos_ - start)));
    return true;
  }
  std::unique_ptr<KeyExpression> term() {
    skip();
    std::string name = ident();
    if (name.empty()) return fail("field or function expected");
    skip();
    // Only the "(" makes a name a function, so a field called UPPER or STR can still be used by
    // its bare name.
    if (pos_ < s_.size() && s_[pos_] == '(') {
      ++pos_;
      if (platform::equalsNoCaseAscii(name, "UPPER")) {
        auto u = std::make_unique<UpperTerm>();
        u->inner = expression();
        if (!u->inner) return nullptr;
        if (!expect(')')) return fail("')' expected");
        return u;
      }
      if (platform::equalsNoCaseAscii(name, "STR")) {
        skip();
        std::string fname = ident();
        int f = findField(fields_, fname);
        if (f < 0) return fail("unknown field '" + fname + "'");
        if (fields_[static_cast<std::size_t>(f)].type != 'N') return fail("STR of a field that is not numeric");
        auto t = std::make_unique<StrTerm>();
        t->field = f;
        t->width = 10;
        if (expect(',')) {
          if (!integer(t->width) || t->width < 1 || t->width > 20) return fail("bad STR width");
          if (expect(',')) {
            int decimals = 0;
            if (!integer(decimals) || decimals != 0) return fail("STR with decimals");
          }
        }
        if (!expect(')')) return fail("')' expected");
        return t;
      }
      return fail("unknown function '" + name + "'");
    }
    int f = findField(fields_, name);
    if (f < 0) return fail("unknown field '" + name + "'");
    return std::make_unique<FieldTerm>(f);
  }

  std::string_view s_;
  const std::vector<FieldDef>& fields_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string error_;
};

bool validTagName(std::string_view n) {
  if (n.empty() || n.size() > 10) return false;
  for (char c : n)
    if (!isNameChar(c)) return false;
  return true;
}

}  // namespace

std::unique_ptr<KeyExpression> KeyExpression::parse(std::string_view text, const std::vector<FieldDef>& fields,
                                                    std::string& error) {
  if (text.size() > TagIndex::kMaxExpression) {
    error = "expression too long";
    return nullptr;
  }
  Parser p(text, fields);
  auto e = p.expression();
  // The parser stops at the first thing that is not "+", so "SIG NAME" yields a valid tree for
  // SIG. This check turns the leftover into an error.
  if (e && !p.atEnd()) {
    error = "text after the expression";
    return nullptr;
  }
  if (!e) error = p.error();
  return e;
}

std::unique_ptr<KeyExpression> KeyExpression::parseFilter(std::string_view text, const std::vector<FieldDef>& fields,
                                                          std::string& error) {
  if (text.size() > TagIndex::kMaxExpression) {
    error = "filter too long";
    return nullptr;
  }
  Parser p(text, fields);
  auto e = p.filter();
  if (e && !p.atEnd()) {
    error = "text after the filter";
    return nullptr;
  }
  if (!e) error = p.error();
  return e;
}

// Builds into a local index and hands it over only when all tags are good; on failure `out` is
// left as it was.
Result TagIndex::make(const std::vector<TagDef>& tags, const std::vector<FieldDef>& fields,
                      std::unique_ptr<TagIndex>& out) {
  if (tags.size() > kMaxTags) return Result::error(Errc::invalidArgument, "too many tags", kErrCorrupt);
  auto index = std::unique_ptr<TagIndex>(new TagIndex);
  for (const TagDef& d : tags) {
    if (!validTagName(d.name))
      return Result::error(Errc::invalidArgument, "bad tag name '" + d.name + "'", kErrCorrupt);
    // The lookup ignores ASCII case, so "Name" after "NAME" counts as a duplicate.
    if (index->find(d.name) >= 0)
      return Result::error(Errc::invalidArgument, "tag '" + d.name + "' twice", kErrCorrupt);
    Tag t;
    t.def = d;
    std::string error;
    t.key = KeyExpression::parse(d.expression, fields, error);
    if (!t.key) return Result::error(Errc::invalidArgument, "tag " + d.name + ": " + error, kErrCorrupt);
    // Without a filter text the pointer stays null, which `update` takes as "admit the record".
    if (!d.filter.empty()) {
      t.filter = KeyExpression::parseFilter(d.filter, fields, error);
      if (!t.filter) return Result::error(Errc::invalidArgument, "tag " + d.name + ": " + error, kErrCorrupt);
    }
    index->tags_.push_back(std::move(t));
  }
  out = std::move(index);
  return Result::ok();
}

Result TagIndex::parse(std::string_view text, const std::vector<FieldDef>& fields, std::unique_ptr<TagIndex>& out) {
  if (text.size() > kMaxFileBytes) return Result::error(Errc::corrupt, "tag list too large", kErrCorrupt);
  std::vector<TagDef> tags;
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (first) {
      // The match is exact, so a header line ending in a carriage return is refused too.
      if (line != kTagListHeader) return Result::error(Errc::corrupt, "not a tag list", kErrCorrupt);
      first = false;
      continue;
    }
    if (line.empty()) continue;
    std::vector<std::string_view> cols;
    std::size_t c = 0;
    // Stops at five columns: enough to tell that a line has too many without splitting the rest.
    // "A, -, SIG" followed by a final tab gives four columns, the last one empty; without that tab
    // there are three and the line is refused.
    while (cols.size() < 5) {
      std::size_t tab = line.find('\t', c);
      cols.push_back(line.substr(c, tab == std::string_view::npos ? std::string_view::npos : tab - c));
      if (tab == std::string_view::npos) break;
      c = tab + 1;
    }
    if (cols.size() != 4 || (cols[1] != "U" && cols[1] != "-"))
      return Result::error(Errc::corrupt, "broken tag line", kErrCorrupt);
    if (tags.size() >= kMaxTags) return Result::error(Errc::corrupt, "too many tags", kErrCorrupt);
    tags.push_back({std::string(cols[0]), std::string(cols[2]), std::string(cols[3]), cols[1] == "U"});
  }
  // Still true only when the text was empty, as the first line either clears it or returns.
  if (first) return Result::error(Errc::corrupt, "empty tag list", kErrCorrupt);
  Result r = make(tags, fields, out);
  // The same mistake is an invalid argument when a caller passes definitions, but corruption when
  // it comes from a file; the message is kept.
  if (!r) return Result::error(Errc::corrupt, r.message(), kErrCorrupt);
  return r;
}

std::string TagIndex::text() const {
  std::string s(kTagListHeader);
  s += '\n';
  for (const Tag& t : tags_)
    s += t.def.name + "\t" + (t.def.unique ? "U" : "-") + "\t" + t.def.expression + "\t" + t.def.filter + "\n";
  return s;
}

int TagIndex::find(std::string_view name) const {
  for (std::size_t i = 0; i < tags_.size(); ++i)
    if (platform::equalsNoCaseAscii(tags_[i].def.name, name)) return static_cast<int>(i);
  return -1;
}

void TagIndex::update(std::uint32_t recno, bool deleted, const KeyExpression::FieldReader& field) {
  if (recno == 0) return;
  // Record numbers start at 1. The check above keeps 0 from wrapping round to a huge position.
  const std::size_t at = recno - 1;
  for (Tag& t : tags_) {
    if (t.keyOf.size() <= at) {
      t.keyOf.resize(at + 1);
      t.inIndex.resize(at + 1, false);
    }
    // The set can only be searched by the full pair, and `field` already reads the new content, so
    // the old key has to come from `keyOf` before it is cleared.
    if (t.inIndex[at]) t.entries.erase({t.keyOf[at], recno});
    t.inIndex[at] = false;
    t.keyOf[at].clear();
    if (deleted || (t.filter && !t.filter->accepts(field))) continue;
    t.keyOf[at] = t.key->key(field);
    t.inIndex[at] = true;
    // Records with equal keys all get an entry, in unique tags as well. When the first of them
    // leaves, the next one can answer.
    t.entries.insert({t.keyOf[at], recno});
  }
}

std::uint32_t TagIndex::seek(std::size_t tag, std::string_view key) const {
  if (tag >= tags_.size()) return 0;
  const auto& e = tags_[tag].entries;
  // Record 0 is never stored, so this pair sorts before all entries with the same key and the
  // search lands on the lowest record number. With ("AAAA", 1) and ("AAAA", 3), "AAAA" gives 1.
  // Keys sharing a prefix lie together, so testing one entry is enough; an empty key gives the
  // first entry.
  auto it = e.lower_bound({std::string(key), 0});
  if (it == e.end() || it->first.compare(0, key.size(), key) != 0) return 0;
  return it->second;
}

std::vector<std::pair<std::string, std::uint32_t>> TagIndex::keys(std::size_t tag) const {
  if (tag >= tags_.size()) return {};
  return {tags_[tag].entries.begin(), tags_[tag].entries.end()};
}

}  // namespace xbase
