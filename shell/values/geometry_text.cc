/*
 * Turns one WKB geometry into its text form by recursive descent: a geometry's header settles its
 * kind and coordinate width, then its body reads points, rings or further whole geometries, which
 * go back through the same header step. One cursor moves forward over the bytes, and each read
 * checks the remaining length first, so a failure travels up as false through the callers. The
 * text is built in a scratch string and reaches the caller's string only once the whole input has
 * been consumed.
 */
#include "values/geometry_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "values/number_text.h"

namespace shell {
namespace {

enum Kind : uint32_t {
  kPoint = 1,
  kLineString = 2,
  kPolygon = 3,
  kMultiPoint = 4,
  kMultiLineString = 5,
  kMultiPolygon = 6,
  kCollection = 7,
};

// Indexed by Kind, so the order must follow the enum; the blank first slot stands for 0, which
// Geometry rejects before it looks here.
const char* const kNames[] = {
    "",           "POINT",           "LINESTRING",   "POLYGON",
    "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION"};

// Nesting deeper than this is refused rather than followed (a collection
// can hold collections).
constexpr int kMaxDepth = 64;

class WkbReader {
 public:
  explicit WkbReader(std::string_view data) : data_(data) {}

  bool Geometry(std::string& out, int depth) {
    uint8_t order;
    uint32_t type;
    if (depth > kMaxDepth || !Byte(&order) || order > 1) return false;
    // Each geometry carries its own byte order and width, so a nested one overwrites little_ and
    // width_. The enclosing geometry needs neither afterwards: past its count it reads only
    // members that bring their own headers.
    little_ = order == 1;
    if (!U32(&type)) return false;
    // Z and M arrive either as high bits or as thousands in the type number: 0x80000001 and 1001
    // both give `POINT Z`, 3001 gives `POINT ZM`. The high bits must be masked off before the
    // division.
    bool z = (type & 0x80000000u) != 0;
    bool m = (type & 0x40000000u) != 0;
    if (type & 0x20000000u) {
      uint32_t srid;
      // Read only to move the cursor past its four bytes; the text does not show it.
      if (!U32(&srid)) return false;
    }
    type &= 0x0FFFFFFFu;
    uint32_t dims = type / 1000;
    uint32_t kind = type % 1000;
    if (dims > 3 || kind < kPoint || kind > kCollection) return false;
    z = z || dims == 1 || dims == 3;
    m = m || dims == 2 || dims == 3;
    width_ = 2 + (z ? 1 : 0) + (m ? 1 : 0);
    out += kNames[kind];
    if (z || m) {
      out += ' ';
      if (z) out += 'Z';
      if (m) out += 'M';
    }
    return Body(out, static_cast<Kind>(kind), depth);
  }

  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  bool Body(std::string& out, Kind kind, int depth) {
    if (kind == kPoint) {
      // Kept apart from `out` because Point writes its numbers even when it reports the point as
      // empty.
      std::string coords;
      bool empty;
      if (!Point(coords, &empty)) return false;
      out += empty ? " EMPTY" : " (" + coords + ")";
      return true;
    }
    uint32_t count;
    if (!U32(&count)) return false;
    if (count == 0) {
      out += " EMPTY";
      return true;
    }
    out += " (";
    for (uint32_t i = 0; i < count; i++) {
      if (i) out += ", ";
      if (!Member(out, kind, depth)) return false;
    }
    out += ')';
    return true;
  }

  // One element inside the parentheses of a geometry of kind `kind`.
  bool Member(std::string& out, Kind kind, int depth) {
    switch (kind) {
      case kLineString: {
        bool empty;
        return Point(out, &empty);
      }
      case kPolygon:
        return Ring(out);
      case kCollection:
        return Geometry(out, depth + 1);
      default:
        break;
    }
    // Members of a multi-geometry are whole WKB geometries; only their
    // bodies are written.
    std::string member;
    if (!Geometry(member, depth + 1)) return false;
    // Whichever marker comes first describes the member itself; an EMPTY after the first
    // parenthesis belongs to something inside it.
    size_t open = member.find(" (");
    size_t empty = member.find(" EMPTY");
    if (empty != std::string::npos && (open == std::string::npos || empty < open)) {
      out += "EMPTY";
    } else if (kind == kMultiPoint) {
      // Drops the parentheses too: in `POINT (1 2)` open is 5, so 11 - 5 - 3 = 3 characters from
      // index 7 leave `1 2`. The other kinds keep theirs.
      out.append(member, open + 2, member.size() - open - 3);
    } else if (open != std::string::npos) {
      out.append(member, open + 1, std::string::npos);
    } else {
      return false;
    }
    return true;
  }

  bool Ring(std::string& out) {
    uint32_t count;
    if (!U32(&count)) return false;
    out += '(';
    for (uint32_t i = 0; i < count; i++) {
      if (i) out += ", ";
      bool empty;
      if (!Point(out, &empty)) return false;
    }
    out += ')';
    return true;
  }

  bool Point(std::string& out, bool* empty) {
    double values[4];
    *empty = true;
    for (int i = 0; i < width_; i++) {
      if (!F64(&values[i])) return false;
      // A point is empty only when every coordinate is NaN; one real number makes it a normal
      // point.
      if (!std::isnan(values[i])) *empty = false;
    }
    for (int i = 0; i < width_; i++) {
      if (i) out += ' ';
      AppendCoordinate(out, values[i]);
    }
    return true;
  }

  // Coordinates read like DOUBLE text without a trailing `.0`.
  static void AppendCoordinate(std::string& out, double value) {
    size_t start = out.size();
    AppendDoubleText(out, value);
    // The length check keeps the comparison within the text just added, so `10.0` becomes `10`.
    if (out.size() - start >= 2 && out.compare(out.size() - 2, 2, ".0") == 0) {
      out.resize(out.size() - 2);
    }
  }

  bool Byte(uint8_t* v) {
    if (pos_ + 1 > data_.size()) return false;
    *v = static_cast<uint8_t>(data_[pos_++]);
    return true;
  }

  bool U32(uint32_t* v) {
    if (pos_ + 4 > data_.size()) return false;
    // Copied because pos_ may be unaligned for the type; swapping only big-endian input presumes a
    // little-endian host.
    std::memcpy(v, data_.data() + pos_, 4);
    if (!little_) *v = __builtin_bswap32(*v);
    pos_ += 4;
    return true;
  }

  bool F64(double* v) {
    if (pos_ + 8 > data_.size()) return false;
    uint64_t bits;
    std::memcpy(&bits, data_.data() + pos_, 8);
    if (!little_) bits = __builtin_bswap64(bits);
    std::memcpy(v, &bits, 8);
    pos_ += 8;
    return true;
  }

  std::string_view data_;
  size_t pos_ = 0;
  bool little_ = true;
  int width_ = 2;
};

}  // namespace

bool AppendGeometryText(std::string& out, std::string_view wkb) {
  std::string text;
  WkbReader reader(wkb);
  if (!reader.Geometry(text, 0) || !reader.AtEnd()) return false;
  out += text;
  return true;
}

}  // namespace shell
