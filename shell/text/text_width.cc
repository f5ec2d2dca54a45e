#include "text/text_width.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace shell {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// A code point's part in grapheme cluster boundaries (UAX #29); kOther for
// those the table leaves out.
enum class Break : uint8_t {
  kOther,
  kCR,
  kLF,
  kControl,
  kExtend,
  kZWJ,
  kRegionalIndicator,
  kPrepend,
  kSpacingMark,
  kL,
  kV,
  kT,
  kLV,
  kLVT,
};

struct BreakRange {
  char32_t first;
  char32_t last;
  Break kind;
};

// The C library's wcwidth() predates most emoji; these tables come from the
// Unicode data files instead.
#include "text/text_width_table.inc"

template <typename R, size_t N>
const R* Find(const R (&table)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(table), std::end(table), c,
                             [](char32_t v, const R& r) { return v < r.first; });
  if (it == std::begin(table) || c > std::prev(it)->last) return nullptr;
  return &*std::prev(it);
}

template <size_t N>
bool In(const Range (&table)[N], char32_t c) {
  return Find(table, c) != nullptr;
}

Break BreakOf(char32_t c) {
  if (c < 0x7F)
    return c == '\r'   ? Break::kCR
           : c == '\n' ? Break::kLF
           : c < 0x20  ? Break::kControl
                       : Break::kOther;
  const BreakRange* r = Find(kBreaks, c);
  return r ? r->kind : Break::kOther;
}

// Decodes one code point at `i`; malformed bytes count as one narrow
// character each.
char32_t Next(std::string_view text, size_t& i) {
  auto c = static_cast<unsigned char>(text[i]);
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (len == 1 || i + len > text.size()) {
    i++;
    return c < 0x80 ? c : 0xFFFD;
  }
  char32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; k++) {
    auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      i++;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

// Skips a terminal escape sequence after an ESC byte at `i - 1`: a control
// sequence (ESC [) up to its final byte, else the one byte after the ESC.
void SkipEscape(std::string_view text, size_t& i) {
  if (i >= text.size()) return;
  if (text[i++] != '[') return;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i++]);
    if (b >= 0x40 && b <= 0x7E) return;
  }
}

size_t CodePointWidth(char32_t c) {
  if (c < 0x7F) return 1;  // printable ASCII, in none of the tables
  if (In(kZeroWidth, c)) return 0;
  if (c >= 0x1F1E6 && c <= 0x1F1FF) return 1;  // regional indicators: narrow to the engine
  return In(kWide, c) ? 2 : 1;
}

// Where one grapheme cluster ends and the next begins: the state of the
// cluster being read, fed one code point at a time.
class Clusters {
 public:
  // Whether `c` starts a new cluster.
  bool Starts(char32_t c) {
    // Printable ASCII, the common case: joins only a prepended mark, and
    // leaves no emoji, conjunct or flag open.
    if (c >= 0x20 && c < 0x7F) {
      bool starts = !open_ || last_ != Break::kPrepend;
      *this = Clusters();
      open_ = true;
      return starts;
    }
    Break kind = BreakOf(c);
    bool starts = !open_ || Splits(kind, c);
    Track(kind, c, starts);
    open_ = true;
    return starts;
  }
  // Ends the cluster being read: what follows starts afresh.
  void Close() { *this = Clusters(); }

 private:
  bool Splits(Break kind, char32_t c) const {
    using B = Break;
    if (last_ == B::kCR && kind == B::kLF) return false;
    if (IsControl(last_) || IsControl(kind)) return true;
    if (last_ == B::kL && (kind == B::kL || kind == B::kV || kind == B::kLV || kind == B::kLVT))
      return false;
    if ((last_ == B::kLV || last_ == B::kV) && (kind == B::kV || kind == B::kT)) return false;
    if ((last_ == B::kLVT || last_ == B::kT) && kind == B::kT) return false;
    if (kind == B::kExtend || kind == B::kZWJ || kind == B::kSpacingMark) return false;
    if (last_ == B::kPrepend) return false;
    if (conjunct_linked_ && In(kConjunctConsonant, c)) return false;
    if (emoji_joined_ && In(kPictographic, c)) return false;
    if (kind == B::kRegionalIndicator && last_ == B::kRegionalIndicator && odd_indicators_)
      return false;
    return true;
  }

  static bool IsControl(Break k) {
    return k == Break::kCR || k == Break::kLF || k == Break::kControl;
  }

  void Track(Break kind, char32_t c, bool starts) {
    bool extends = kind == Break::kExtend || kind == Break::kZWJ;
    // Pictographic Extend* ZWJ: an emoji another one may join.
    emoji_joined_ = emoji_ && kind == Break::kZWJ;
    emoji_ = In(kPictographic, c) || (emoji_ && kind == Break::kExtend);
    // Consonant [Extend Linker]* Linker [Extend Linker]*: a consonant may follow.
    if (In(kConjunctConsonant, c)) {
      conjunct_ = true;
      conjunct_linked_ = false;
    } else if (conjunct_ && In(kConjunctLinker, c)) {
      conjunct_linked_ = true;
    } else if (!(conjunct_ && extends)) {
      conjunct_ = conjunct_linked_ = false;
    }
    if (kind == Break::kRegionalIndicator) {
      odd_indicators_ = starts || last_ != Break::kRegionalIndicator ? true : !odd_indicators_;
    }
    last_ = kind;
  }

  bool open_ = false;
  Break last_ = Break::kOther;
  bool emoji_ = false;         // in Pictographic Extend*
  bool emoji_joined_ = false;  // ... followed by ZWJ
  bool conjunct_ = false;      // after a conjunct consonant, marks or linkers
  bool conjunct_linked_ = false;
  bool odd_indicators_ = false;  // an odd run of regional indicators ends here
};

}  // namespace

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  Clusters clusters;
  bool after_cr = false;  // CR LF is one cluster, not a line break
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\x1b') {
      SkipEscape(text, ++i);
      clusters.Close();
      after_cr = false;
      continue;
    }
    char32_t c = Next(text, i);
    bool cr = after_cr;
    after_cr = c == '\r';
    bool starts = clusters.Starts(c);
    if (c == '\n' || c == '\t' || c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      if (c == '\n' && !cr) width = 0;
      if (c == '\t') width = (width / 8 + 1) * 8;
      continue;
    }
    // A cluster is as wide as its first code point.
    if (starts) width += CodePointWidth(c);
  }
  return width;
}
}  // namespace shell
