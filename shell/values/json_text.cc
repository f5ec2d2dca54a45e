/*
 * Rewrites a JSON document without spaces between its tokens and with strings and numbers in one
 * uniform spelling. A recursive-descent parser writes to the output while it reads, so there is no
 * tree in between, and a failure can leave half a document behind. The entry point therefore
 * remembers where the output began, cuts it back on failure and appends the input unchanged.
 * Strings are fully decoded and then escaped afresh, while numbers pass through a binary value
 * when one can hold them.
 */
#include "values/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "values/cell_text.h"
#include "values/number_text.h"

namespace shell {
namespace {

// Deeper documents than this are left as they are.
constexpr int kMaxDepth = 1000;

// Holds a reference to the caller's string and appends to it directly. When any method returns
// false the text written so far is meaningless, and the caller must remove it.
class Compactor {
 public:
  Compactor(std::string_view in, std::string& out) : in_(in), out_(out) {}

  bool Document() {
    if (!Value(0)) return false;
    SkipSpace();
    // Anything but white space after the first value fails the document, so `1 2` is not accepted.
    return pos_ == in_.size();
  }

 private:
  void SkipSpace() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) {
      pos_++;
    }
  }

  bool Eat(char c) {
    SkipSpace();
    if (pos_ < in_.size() && in_[pos_] == c) {
      pos_++;
      return true;
    }
    return false;
  }

  bool Value(int depth) {
    if (depth > kMaxDepth) return false;
    SkipSpace();
    if (pos_ >= in_.size()) return false;
    char c = in_[pos_];
    if (c == '{') return Container(depth, '}', true);
    if (c == '[') return Container(depth, ']', false);
    if (c == '"') {
      std::string text;
      if (!String(text)) return false;
      AppendJsonString(out_, text, HexDigits::kUpper);
      return true;
    }
    // Only the prefix is compared. In `truex` the word matches, and the stray `x` then fails in
    // whoever expects a comma, a closing bracket or the end.
    for (std::string_view word : {"true", "false", "null"}) {
      if (in_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        out_ += word;
        return true;
      }
    }
    return Number();
  }

  bool Container(int depth, char close, bool object) {
    out_ += in_[pos_++];
    // Empty containers are settled here, so the loop can demand a value on each pass; that is why
    // `[1,]` fails at the bracket.
    if (Eat(close)) {
      out_ += close;
      return true;
    }
    do {
      if (object) {
        SkipSpace();
        std::string key;
        if (pos_ >= in_.size() || in_[pos_] != '"' || !String(key) || !Eat(':')) return false;
        AppendJsonString(out_, key, HexDigits::kUpper);
        out_ += ':';
      }
      if (!Value(depth + 1)) return false;
      if (Eat(close)) {
        out_ += close;
        return true;
      }
      // Written before the input's own comma has been seen. If it is missing, the loop ends in
      // false and this output is thrown away.
      out_ += ',';
    } while (Eat(','));
    return false;
  }

  // Reads a quoted string at pos_ into `text`, escapes decoded.
  bool String(std::string& text) {
    // Steps over the opening quote, which the callers have already checked.
    pos_++;
    while (pos_ < in_.size()) {
      char c = in_[pos_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        text += c;
        continue;
      }
      if (pos_ >= in_.size()) return false;
      char e = in_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          text += e;
          break;
        case 'b':
          text += '\b';
          break;
        case 'f':
          text += '\f';
          break;
        case 'n':
          text += '\n';
          break;
        case 'r':
          text += '\r';
          break;
        case 't':
          text += '\t';
          break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            uint32_t low = 0;
            if (in_.substr(pos_, 2) != "\\u") return false;
            pos_ += 2;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            return false;
          }
          AppendUtf8(text, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool Hex4(uint32_t& cp) {
    if (pos_ + 4 > in_.size()) return false;
    auto res = std::from_chars(in_.data() + pos_, in_.data() + pos_ + 4, cp, 16);
    // from_chars stops quietly at the first character that is not a hex digit, so the end pointer
    // shows whether all four were used.
    if (res.ptr != in_.data() + pos_ + 4) return false;
    pos_ += 4;
    return true;
  }

  // The lead byte tells the sequence length and each later byte carries six bits: 0xE9 becomes C3
  // A9.
  static void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // A JSON number: integers as 64-bit integers, others as doubles; either
  // kept as written when it does not fit.
  bool Number() {
    size_t start = pos_;
    bool negative = pos_ < in_.size() && in_[pos_] == '-';
    if (negative) pos_++;
    auto digits = [&] {
      size_t from = pos_;
      while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') pos_++;
      return pos_ - from;
    };
    size_t whole = digits();
    // Rejects a missing whole part and leading zeros: `0` and `0.5` pass, `01` and `.5` do not.
    if (whole == 0 || (whole > 1 && in_[pos_ - whole] == '0')) return false;
    bool real = false;
    if (pos_ < in_.size() && in_[pos_] == '.') {
      pos_++;
      if (digits() == 0) return false;
      real = true;
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      pos_++;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) pos_++;
      if (digits() == 0) return false;
      real = true;
    }
    std::string_view text = in_.substr(start, pos_ - start);
    const char* first = text.data();
    const char* last = first + text.size();
    // The sign picks the type, so the range runs from the lowest int64_t to the highest uint64_t.
    // 18446744073709551616 is one too many and is copied digit for digit.
    if (!real) {
      if (negative) {
        int64_t v;
        if (std::from_chars(first, last, v).ec == std::errc()) return AppendInteger(out_, v), true;
      } else {
        uint64_t v;
        if (std::from_chars(first, last, v).ec == std::errc()) return AppendInteger(out_, v), true;
      }
      out_ += text;
      return true;
    }
    double v = 0;
    // The grammar has been checked above, so an error here means the value is out of range, and v
    // still has to be set.
    if (std::from_chars(first, last, v).ec != std::errc()) {
      // Out of a double's range: too small is a zero, too large stays as written.
      if (!Tiny(text)) {
        out_ += text;
        return true;
      }
      v = negative ? -0.0 : 0.0;
    }
    if (std::isinf(v)) {
      out_ += text;
      return true;
    }
    AppendDoubleJson(out_, v);
    return true;
  }

  // Whether a number out of a double's range is below it (not above): its
  // first significant digit lies before the decimal point's place.
  static bool Tiny(std::string_view number) {
    size_t e = number.find_first_of("eE");
    std::string_view mantissa = number.substr(0, e);
    long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view digits = number.substr(e + 1);
      if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
      bool minus = !digits.empty() && digits[0] == '-';
      if (minus) digits.remove_prefix(1);
      // The cap stops a very long exponent from overflowing, and is far beyond what a double can
      // hold.
      for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
      if (minus) exponent = -exponent;
    }
    // Position of the first significant digit relative to the point.
    size_t point = mantissa.find('.');
    if (point == std::string_view::npos) point = mantissa.size();
    size_t first = mantissa.find_first_of("123456789");
    // Without a nonzero digit the number is zero, whatever its exponent.
    if (first == std::string_view::npos) return true;
    // The power of ten of that digit: `123.4` gives 2, `0.001` gives -3. With the exponent added,
    // `1e-400` gives -400 and counts as tiny, `123.4e400` gives 402 and does not. A minus sign
    // shifts both positions equally and cancels out.
    long place =
        first < point ? static_cast<long>(point - first) - 1 : -static_cast<long>(first - point);
    return place + exponent < 0;
  }

  std::string_view in_;
  std::string& out_;
  size_t pos_ = 0;
};

}  // namespace

void AppendCompactJson(std::string& out, std::string_view json) {
  size_t start = out.size();
  if (Compactor(json, out).Document()) return;
  out.resize(start);
  out += json;
}

}  // namespace shell
