// Reading JSON: checking and compacting one value, and decoding objects,
// arrays, strings and integers from text known to be valid.
#include "base/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "base/json_escape.h"
#include "base/text.h"

namespace brintel::json {
namespace {

constexpr int kMaxDepth = 10000;

using Bytes = const unsigned char*;

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

using ByteSet = std::array<bool, 256>;

constexpr ByteSet kSpace = [] {
  ByteSet set{};
  set[' '] = set['\t'] = set['\n'] = set['\r'] = true;
  return set;
}();
bool IsSpace(unsigned char c) { return kSpace[c]; }

// Bytes that end a run of plain string content while checking: the closing
// quote, an escape, or a control byte (an error).
constexpr ByteSet kStringStop = [] {
  ByteSet set{};
  for (int c = 0; c < 0x20; ++c) set[c] = true;
  set['"'] = set['\\'] = true;
  return set;
}();

// While compacting, also the bytes that get escaped: "<", ">", "&" and the
// lead byte of U+2028 and U+2029.
constexpr ByteSet kCompactStringStop = [] {
  ByteSet set = kStringStop;
  set['<'] = set['>'] = set['&'] = set[0xE2] = true;
  return set;
}();

// Bytes copied as they are when decoding a string known to be valid.
constexpr ByteSet kDecodePlain = [] {
  ByteSet set{};
  for (int c = 0x20; c < 0x80; ++c) set[c] = true;
  set['"'] = set['\\'] = false;
  return set;
}();

// Bytes that can follow a number or literal in valid text.
constexpr ByteSet kScalarEnd = [] {
  ByteSet set{};
  set[','] = set[']'] = set['}'] = set[' '] = set['\t'] = set['\n'] = set['\r'] = true;
  return set;
}();

// Bytes where skipping a valid container has something to do: a string
// starts, or a level opens or closes.
constexpr ByteSet kStructural = [] {
  ByteSet set{};
  set['"'] = set['{'] = set['['] = set['}'] = set[']'] = true;
  return set;
}();

inline __attribute__((always_inline)) Bytes SkipUntil(Bytes p, Bytes end, const ByteSet& stop) {
  while (end - p >= 4) {
    if (stop[p[0]]) return p;
    if (stop[p[1]]) return p + 1;
    if (stop[p[2]]) return p + 2;
    if (stop[p[3]]) return p + 3;
    p += 4;
  }
  while (p < end && !stop[*p]) ++p;
  return p;
}

// The unexpected byte as syntax errors show it: read as a Latin-1 character
// and quoted in single quotes.
std::string QuoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string rune;
  text::AppendRune(rune, c);
  // The double quotes of Quote's result become single quotes in place.
  std::string quoted = text::Quote(rune);
  quoted.front() = '\'';
  quoted.back() = '\'';
  return quoted;
}

Error InvalidChar(unsigned char c, std::string_view context) {
  return Error::New("invalid character " + QuoteChar(c) + " " + std::string(context));
}

Error UnexpectedEnd() { return Error::New("unexpected end of JSON input"); }

// Checks one JSON value and, when compacting, copies it to `out` without
// insignificant white space and with the protocol's escaping. It keeps an
// explicit stack of open containers, so deep nesting costs no call stack.
//
// At the end of input, states that a white-space byte would also break report
// "invalid character ' ' ..." (for example a lone "-"), as Go's scanner does;
// all others report an unexpected end.
//
// With kMembers it also notes where each member of a top-level object lies,
// so that decoding an object reads its text once.
template <bool kCompact, bool kMembers = false>
class Scanner {
 public:
  // A member of the top-level object: its key literal and its value's text.
  struct Span {
    Bytes key;
    Bytes value;
    Bytes end;
  };

  Scanner(std::string_view text, std::string* out)
      : p_(reinterpret_cast<Bytes>(text.data())), end_(p_ + text.size()), out_(out), copied_(p_) {
    if constexpr (kCompact) {
      // Output is written in place; without escapes it never outgrows the input.
      const std::size_t used = out_->size();
      out_->resize(used + text.size());
      w_ = out_->data() + used;
    }
  }

  Error Run() {
    if (Scan()) return {};
    return err_;
  }

  const std::vector<Span>& spans() const { return spans_; }

 private:
  bool Scan() {
    for (;;) {
      SkipSpace();
      if (p_ == end_) return Fail(UnexpectedEnd());
      const unsigned char c = *p_;
      if constexpr (kMembers) {
        if (depth_ == 1) spans_.back().value = p_;
      }
      if (c == '{' || c == '[') {
        if (depth_ == kMaxDepth) return Fail(InvalidChar(c, "exceeded max depth"));
        SetObject(depth_++, c == '{');
        ++p_;
        SkipSpace();
        if (p_ == end_) return Fail(UnexpectedEnd());
        if (*p_ != (c == '{' ? '}' : ']')) {
          if (c == '{') {
            if (!Key()) return false;
          }
          continue;
        }
        ++p_;
        --depth_;
      } else if (c == '"') {
        if (!String()) return false;
      } else if (c == '-' || IsDigit(c)) {
        if (!Number()) return false;
      } else if (c == 't') {
        if (!Literal("true")) return false;
      } else if (c == 'f') {
        if (!Literal("false")) return false;
      } else if (c == 'n') {
        if (!Literal("null")) return false;
      } else {
        return Fail(InvalidChar(c, "looking for beginning of value"));
      }
      // A value ended: close containers until the next value or the end.
      if constexpr (kMembers) {
        if (depth_ == 1) spans_.back().end = p_;
      }
      for (;;) {
        SkipSpace();
        if (depth_ == 0) {
          if (p_ != end_) return Fail(InvalidChar(*p_, "after top-level value"));
          if constexpr (kCompact) {
            CopyUpTo(end_);
            out_->resize(w_ - out_->data());
          }
          return true;
        }
        if (p_ == end_) return Fail(UnexpectedEnd());
        const unsigned char d = *p_;
        const bool object = IsObject(depth_ - 1);
        if (d == ',') {
          ++p_;
          if (object) {
            if (!Key()) return false;
          }
          break;
        }
        if (d != (object ? '}' : ']')) {
          return Fail(
              InvalidChar(d, object ? "after object key:value pair" : "after array element"));
        }
        ++p_;
        --depth_;
        if constexpr (kMembers) {
          if (depth_ == 1) spans_.back().end = p_;
        }
      }
    }
  }

  void SetObject(int level, bool object) {
    const uint64_t bit = uint64_t{1} << (level % 64);
    if (object) {
      objects_[level / 64] |= bit;
    } else {
      objects_[level / 64] &= ~bit;
    }
  }
  bool IsObject(int level) const { return (objects_[level / 64] >> (level % 64)) & 1; }

  void CopyUpTo(Bytes p) {
    // Runs between white space are short: copy them as one fixed-size block
    // when the input has that many bytes left (the output then has room too).
    if (p - copied_ <= 16 && end_ - copied_ >= 16) {
      std::memcpy(w_, copied_, 16);
    } else {
      std::memcpy(w_, copied_, p - copied_);
    }
    w_ += p - copied_;
    copied_ = p;
  }

  // Makes room for an escape of `size` bytes in place of the `replaced` input
  // bytes at copied_, keeping room for the rest of the input after them.
  void MakeRoom(std::size_t size, std::size_t replaced) {
    const std::size_t need = (end_ - copied_) - replaced + size;
    const std::size_t used = w_ - out_->data();
    if (out_->size() - used < need) {
      out_->resize(std::max(out_->size() * 2, used + need));
      w_ = out_->data() + used;
    }
  }

  void SkipSpace() {
    if (p_ == end_ || !IsSpace(*p_)) return;
    const Bytes start = p_;
    do ++p_;
    while (p_ != end_ && IsSpace(*p_));
    if constexpr (kCompact) {
      CopyUpTo(start);
      copied_ = p_;
    }
  }

  // An object key and its colon.
  bool Key() {
    SkipSpace();
    if (p_ == end_) return Fail(UnexpectedEnd());
    if (*p_ != '"') return Fail(InvalidChar(*p_, "looking for beginning of object key string"));
    const Bytes key = p_;
    if (!String()) return false;
    if constexpr (kMembers) {
      if (depth_ == 1) spans_.push_back({key, nullptr, nullptr});
    }
    SkipSpace();
    if (p_ == end_) return Fail(UnexpectedEnd());
    if (*p_ != ':') return Fail(InvalidChar(*p_, "after object key"));
    ++p_;
    return true;
  }

  bool String() {
    ++p_;  // opening quote
    for (;;) {
      p_ = SkipUntil(p_, end_, kCompact ? kCompactStringStop : kStringStop);
      if (p_ == end_) return Fail(UnexpectedEnd());
      const unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!Escape()) return false;
      } else if (c < 0x20) {
        return Fail(InvalidChar(c, "in string literal"));
      } else if constexpr (kCompact) {
        EscapeForHtml();
      }
    }
  }

  // At "<", ">", "&" or a 0xE2 byte that may start U+2028 or U+2029.
  void EscapeForHtml() {
    const unsigned char c = *p_;
    if (c != 0xE2) {
      CopyUpTo(p_);
      MakeRoom(6, 1);
      w_ = WriteUnicodeEscape(w_, c);
      copied_ = ++p_;
    } else if (end_ - p_ >= 3 && p_[1] == 0x80 && (p_[2] & ~1) == 0xA8) {
      CopyUpTo(p_);
      MakeRoom(6, 3);
      w_ = WriteUnicodeEscape(w_, 0x2028 | (p_[2] & 1));
      p_ += 3;
      copied_ = p_;
    } else {
      ++p_;
    }
  }

  bool Escape() {
    ++p_;  // backslash
    if (p_ == end_) return Fail(InvalidChar(' ', "in string escape code"));
    switch (*p_) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        ++p_;
        return true;
      case 'u':
        ++p_;
        for (int i = 0; i < 4; ++i, ++p_) {
          if (p_ == end_) return Fail(InvalidChar(' ', "in \\u hexadecimal character escape"));
          if (!IsHex(*p_)) return Fail(InvalidChar(*p_, "in \\u hexadecimal character escape"));
        }
        return true;
      default:
        return Fail(InvalidChar(*p_, "in string escape code"));
    }
  }

  // Requires at least one digit at p_; a missing one is reported with `context`.
  bool Digits(std::string_view context) {
    if (p_ == end_) return Fail(InvalidChar(' ', context));
    if (!IsDigit(*p_)) return Fail(InvalidChar(*p_, context));
    do ++p_;
    while (p_ != end_ && IsDigit(*p_));
    return true;
  }

  bool Number() {
    if (*p_ == '-') {
      ++p_;
      if (p_ == end_) return Fail(InvalidChar(' ', "in numeric literal"));
      if (!IsDigit(*p_)) return Fail(InvalidChar(*p_, "in numeric literal"));
    }
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && IsDigit(*p_)) ++p_;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!Digits("after decimal point in numeric literal")) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!Digits("in exponent of numeric literal")) return false;
    }
    return true;
  }

  template <std::size_t N>
  bool Literal(const char (&spelled)[N]) {
    constexpr std::size_t kSize = N - 1;
    if (static_cast<std::size_t>(end_ - p_) >= kSize && std::memcmp(p_, spelled, kSize) == 0) {
      p_ += kSize;
      return true;
    }
    const std::string_view word(spelled, kSize);
    for (std::size_t i = 1; i < word.size(); ++i) {
      const bool at_end = p_ + i == end_;
      if (at_end || p_[i] != word[i]) {
        const std::string context =
            "in literal " + std::string(word) + " (expecting '" + word[i] + "')";
        return Fail(InvalidChar(at_end ? ' ' : p_[i], context));
      }
    }
    return true;  // not reached: some byte differs
  }

  bool Fail(Error err) {
    err_ = std::move(err);
    return false;
  }

  Bytes p_;
  const Bytes end_;
  std::string* const out_;
  Bytes copied_;       // start of the input not yet copied to out_
  char* w_ = nullptr;  // where out_ is written next
  int depth_ = 0;
  std::array<uint64_t, kMaxDepth / 64 + 1> objects_{};  // bit per open level: object or array
  std::vector<Span> spans_;
  Error err_;
};

// ---- Reading text already known to be one valid JSON value.

Bytes SkipSpace(Bytes p, Bytes end) {
  while (p != end && IsSpace(*p)) ++p;
  return p;
}

// From an opening quote to just past the closing one.
Bytes SkipString(Bytes p, Bytes end) {
  for (++p;; ++p) {
    p = SkipUntil(p, end, kStringStop);
    if (*p == '"') return p + 1;
    if (*p == '\\') ++p;  // the escaped byte cannot end the string
  }
}

Bytes SkipValue(Bytes p, Bytes end) {
  if (*p == '"') return SkipString(p, end);
  if (*p != '{' && *p != '[') {
    while (p != end && !kScalarEnd[*p]) ++p;
    return p;
  }
  int depth = 0;
  for (;;) {
    p = SkipUntil(p, end, kStructural);
    const unsigned char c = *p;
    if (c == '"') {
      p = SkipString(p, end);
      continue;
    }
    ++p;
    if (c == '{' || c == '[') {
      ++depth;
    } else if (--depth == 0) {
      return p;
    }
  }
}

int Hex4(Bytes p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned char c = p[i];
    const int digit = IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    v = v * 16 + digit;
  }
  return v;
}

// Decodes the string literal starting at the opening quote `p` into `out` and
// returns the position after the closing quote.
Bytes Unquote(Bytes p, Bytes end, std::string& out) {
  ++p;
  for (;;) {
    const Bytes run = p;
    while (kDecodePlain[*p]) ++p;  // the closing quote stops the loop in valid text
    out.append(reinterpret_cast<const char*>(run), p - run);
    const unsigned char c = *p;
    if (c == '"') return p + 1;
    if (c != '\\') {
      const text::Rune r =
          text::DecodeRune(std::string_view(reinterpret_cast<const char*>(p), end - p));
      if (r.Invalid()) {
        text::AppendRune(out, text::kReplacementChar);
      } else {
        out.append(reinterpret_cast<const char*>(p), r.size);
      }
      p += r.size;
      continue;
    }
    const unsigned char e = p[1];
    p += 2;
    switch (e) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        char32_t r = Hex4(p);
        p += 4;
        if (r >= 0xD800 && r < 0xE000) {
          // A high surrogate escape followed by a low one makes one character;
          // any other surrogate escape stands alone and is replaced.
          const bool pair = r < 0xDC00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u';
          const char32_t low = pair ? Hex4(p + 2) : 0;
          if (low >= 0xDC00 && low < 0xE000) {
            r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
            p += 6;
          } else {
            r = text::kReplacementChar;
          }
        }
        text::AppendRune(out, r);
        break;
      }
      default:  // '"', '\\' and '/'
        out.push_back(static_cast<char>(e));
    }
  }
}

// The value of `raw` without surrounding white space, once the whole text is
// known to be valid.
Result<std::string_view> ValidValue(std::string_view raw) {
  if (Error err = Check(raw)) return err;
  const auto begin = reinterpret_cast<Bytes>(raw.data());
  const Bytes start = SkipSpace(begin, begin + raw.size());
  std::size_t size = raw.size() - (start - begin);
  while (IsSpace(static_cast<unsigned char>(raw[start - begin + size - 1]))) --size;
  return std::string_view(reinterpret_cast<const char*>(start), size);
}

const char* KindName(char first) {
  switch (first) {
    case '{':
      return "object";
    case '[':
      return "array";
    case '"':
      return "string";
    case 't':
    case 'f':
      return "bool";
    case 'n':
      return "null";
    default:
      return "number";
  }
}

Error TypeError(std::string_view kind, std::string_view target) {
  return Error::New("json: cannot unmarshal " + std::string(kind) + " into " + std::string(target));
}

// The elements of the valid array `v`, each as its exact text.
std::vector<std::string_view> Elements(std::string_view v) {
  std::vector<std::string_view> elems;
  const auto begin = reinterpret_cast<Bytes>(v.data());
  const Bytes end = begin + v.size();
  Bytes p = SkipSpace(begin + 1, end);
  while (*p != ']') {
    const Bytes elem = p;
    p = SkipValue(p, end);
    elems.emplace_back(reinterpret_cast<const char*>(elem), p - elem);
    p = SkipSpace(p, end);
    if (*p == ',') p = SkipSpace(p + 1, end);
  }
  return elems;
}

// The decoded string `v` (valid, without surrounding white space); null is "".
Result<std::string> StringOf(std::string_view v) {
  std::string out;
  if (v[0] == 'n') return out;
  if (v[0] != '"') return TypeError(KindName(v[0]), "string");
  const auto begin = reinterpret_cast<Bytes>(v.data());
  out.reserve(v.size());
  Unquote(begin, begin + v.size(), out);
  return out;
}

// Simple case folding as far as it can make a name equal to an ASCII name:
// ASCII letters, U+017F LATIN SMALL LETTER LONG S (an s) and U+212A KELVIN
// SIGN (a k). Other characters compare as they are, so a field name outside
// ASCII only matches exactly.
char32_t Fold(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r + ('a' - 'A');
  if (r == 0x017F) return 's';
  if (r == 0x212A) return 'k';
  return r;
}

bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const text::Rune ra = text::DecodeRune(a);
    const text::Rune rb = text::DecodeRune(b);
    if (Fold(ra.value) != Fold(rb.value)) return false;
    a.remove_prefix(ra.size);
    b.remove_prefix(rb.size);
  }
  return a.empty() && b.empty();
}

}  // namespace

Error Check(std::string_view text) { return Scanner<false>(text, nullptr).Run(); }

bool Valid(std::string_view text) { return !Check(text); }

Error AppendCompact(std::string& out, std::string_view text) {
  const std::size_t original = out.size();
  out.reserve(original + text.size());
  Error err = Scanner<true>(text, &out).Run();
  if (err) out.resize(original);
  return err;
}

Result<std::vector<Member>> DecodeObject(std::string_view text) {
  const auto begin = reinterpret_cast<Bytes>(text.data());
  const Bytes end = begin + text.size();
  if (const Bytes first = SkipSpace(begin, end); first != end && *first == '{') {
    // One pass both checks the text and finds the members (envelopes carry
    // payloads of up to 1 MiB).
    Scanner<false, true> scanner(text, nullptr);
    if (Error err = scanner.Run()) return err;
    std::vector<Member> members(scanner.spans().size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      const auto& span = scanner.spans()[i];
      Unquote(span.key, end, members[i].name);
      members[i].raw =
          std::string_view(reinterpret_cast<const char*>(span.value), span.end - span.value);
    }
    return members;
  }
  Result<std::string_view> value = ValidValue(text);
  if (!value) return value.error();
  if ((*value)[0] == 'n') return std::vector<Member>{};
  return TypeError(KindName((*value)[0]), "object");
}

bool IsNull(std::string_view raw) {
  while (!raw.empty() && IsSpace(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && IsSpace(raw.back())) raw.remove_suffix(1);
  return raw == "null";
}

Result<std::string> DecodeString(std::string_view raw) {
  Result<std::string_view> value = ValidValue(raw);
  if (!value) return value.error();
  return StringOf(*value);
}

Result<int64_t> DecodeInt64(std::string_view raw) {
  Result<std::string_view> value = ValidValue(raw);
  if (!value) return value.error();
  const std::string_view v = *value;
  if (v[0] == 'n') return int64_t{0};
  const char* kind = KindName(v[0]);
  if (std::strcmp(kind, "number") != 0) return TypeError(kind, "int64");
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) {
    return TypeError("number " + std::string(v), "int64");
  }
  return n;
}

Result<std::vector<std::string_view>> DecodeArray(std::string_view raw) {
  Result<std::string_view> value = ValidValue(raw);
  if (!value) return value.error();
  if (value->front() == 'n') return std::vector<std::string_view>();
  if (value->front() != '[') return TypeError(KindName(value->front()), "array");
  return Elements(*value);
}

Result<std::vector<std::string>> DecodeStringArray(std::string_view raw) {
  Result<std::string_view> value = ValidValue(raw);
  if (!value) return value.error();
  std::vector<std::string> out;
  if (value->front() == 'n') return out;
  if (value->front() != '[') return TypeError(KindName(value->front()), "string array");
  for (std::string_view elem : Elements(*value)) {
    Result<std::string> s = StringOf(elem);
    if (!s) return s.error();
    out.push_back(std::move(*s));
  }
  return out;
}

int MatchField(std::string_view name, std::span<const std::string_view> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == name) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (EqualFold(fields[i], name)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace brintel::json
