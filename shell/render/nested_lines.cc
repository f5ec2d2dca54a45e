#include "render/nested_lines.h"

#include "render/cell_lines.h"
#include "text/text_width.h"

namespace shell {
namespace {

// A member or element: an optional key ("'a': ", "\"a\": ", "k=") and a
// value, either plain text or a container of further items.
struct Item {
  std::string key;
  std::vector<Item> key_box;  // a map key that is itself a container
  char open = 0;              // '{' or '[' for a container, else plain text
  std::vector<Item> items;
  std::string whole;        // key and value on one line
  size_t width = 0;         // cells of `whole`
  bool containers = false;  // some item is a container
  bool objects = false;     // an object somewhere inside
};

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Reads the engine's text of a nested value, or JSON text.
class Parser {
 public:
  explicit Parser(std::string_view text) : t_(text) {}

  bool Parse(Item& root) {
    Space();
    if (i_ >= t_.size() || (t_[i_] != '{' && t_[i_] != '[')) return false;
    if (!Value(root, 0)) return false;
    Space();
    return i_ == t_.size();
  }

 private:
  static constexpr int kMaxDepth = 1000;

  void Space() {
    while (i_ < t_.size() && IsSpace(t_[i_])) i_++;
  }

  // Past the quoted text that starts at `i`; a backslash escapes the byte
  // after it in both kinds of quotes.
  size_t QuoteEnd(size_t i) const {
    char q = t_[i++];
    while (i < t_.size()) {
      if (t_[i] == '\\') {
        i += 2;
        continue;
      }
      if (t_[i] == q) return i + 1;
      i++;
    }
    return t_.size();
  }

  // Past plain text: up to a separator of this depth, outside quotes.
  size_t PlainEnd(size_t i, std::string_view stops) const {
    int inner = 0;
    while (i < t_.size()) {
      char ch = t_[i];
      if (ch == '\'' || ch == '"') {
        i = QuoteEnd(i);
        continue;
      }
      if (inner == 0 && stops.find(ch) != std::string_view::npos) break;
      if (ch == '(' || ch == '{' || ch == '[') inner++;
      if (ch == ')' || ch == '}' || ch == ']') {
        if (inner == 0) break;
        inner--;
      }
      i++;
    }
    return i;
  }

  // Line breaks and tabs outside quotes are layout, not text.
  static std::string WithoutBreaks(std::string_view text) {
    std::string out;
    char quote = 0;
    for (size_t i = 0; i < text.size(); i++) {
      char ch = text[i];
      if (quote && ch == '\\' && i + 1 < text.size()) {
        out += ch;
        out += text[++i];
        continue;
      }
      if (quote && ch == quote) {
        quote = 0;
      } else if (!quote && (ch == '\'' || ch == '"')) {
        quote = ch;
      } else if (!quote && (ch == '\n' || ch == '\t')) {
        continue;
      }
      out += ch;
    }
    return out;
  }

  static std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
  }

  // A member's key and its separator: ": " for structs and JSON, "=" for maps.
  bool Key(Item& item, int depth) {
    Space();
    if (i_ < t_.size() && (t_[i_] == '{' || t_[i_] == '[')) {
      Item box;
      if (!Value(box, depth + 1)) return false;
      Space();
      if (i_ >= t_.size() || t_[i_] != '=') return false;
      i_++;
      map_value_ = true;
      item.key = box.whole + "=";
      item.key_box.push_back(std::move(box));
      return true;
    }
    size_t start = i_;
    size_t end =
        i_ < t_.size() && (t_[i_] == '\'' || t_[i_] == '"') ? QuoteEnd(i_) : PlainEnd(i_, ":=,");
    std::string_view key = Trimmed(t_.substr(start, end - start));
    i_ = end;
    Space();
    if (key.empty() || i_ >= t_.size() || (t_[i_] != ':' && t_[i_] != '=')) return false;
    // DuckDB lays out a struct's key a cell further from its value inside
    // a map's value, up to the next comma.
    std::string_view separator = t_[i_] != ':' ? "=" : map_value_ ? ":  " : ": ";
    map_value_ = map_value_ || t_[i_] == '=';
    item.key = EscapedCell(WithoutBreaks(key)) + std::string(separator);
    i_++;
    return true;
  }

  // `keep_null`: a map's NULL before any of its containers stays as the
  // engine wrote it.
  bool Value(Item& item, int depth, bool keep_null = false) {
    Space();
    if (depth > kMaxDepth || i_ >= t_.size()) return false;
    if (t_[i_] != '{' && t_[i_] != '[') {
      size_t end = PlainEnd(i_, ",");
      std::string_view text = Trimmed(t_.substr(i_, end - i_));
      i_ = end;
      // An empty element stays empty: an ARRAY's '' or its line break
      // ([a, , \n] in the engine's text).
      if (text.empty() && (i_ >= t_.size() || (t_[i_] != ',' && t_[i_] != ']'))) return false;
      std::string plain = WithoutBreaks(text);
      // Elsewhere a NULL reads as JSON's null.
      if (plain == "NULL" && !keep_null) plain = "null";
      item.whole = item.key + EscapedCell(plain);
      item.width = DisplayWidth(item.whole);
      return true;
    }
    item.open = t_[i_++];
    char close = item.open == '{' ? '}' : ']';
    std::string flat(1, item.open);
    Space();
    while (i_ < t_.size() && t_[i_] != close) {
      if (!item.items.empty()) {
        if (t_[i_] != ',') return false;
        i_++;
        map_value_ = false;
      }
      Item child;
      if (item.open == '{' && !Key(child, depth)) return false;
      bool map = item.open == '{' && child.key.back() == '=';
      if (!Value(child, depth + 1, map && !item.containers)) return false;
      if (!item.items.empty()) flat += ", ";
      flat += child.whole;
      item.containers = item.containers || child.open;
      item.objects = item.objects || child.open == '{' || child.objects;
      item.items.push_back(std::move(child));
      Space();
    }
    if (i_ >= t_.size()) return false;
    i_++;
    item.whole = item.key + flat + close;
    item.width = DisplayWidth(item.whole);
    return true;
  }

  std::string_view t_;
  size_t i_ = 0;
  bool map_value_ = false;  // inside a map's value, before the next comma
};

bool ListOfContainers(const Item& item) { return item.open == '[' && item.containers; }

// Lays a parsed value out over lines. A container that does not fit where it
// starts is broken: an object's members go on lines two cells in, a list's
// elements one cell in; a list of plain values fills its lines. A list of
// containers is broken wherever it starts a line, and in the one-a-line
// layout always; the first container on the bracket's line of a list broken
// so is broken too.
class Layout {
 public:
  Layout(size_t width, size_t max_lines, bool compact)
      : width_(width), max_lines_(max_lines), compact_(compact) {}

  // A value as wide as its column is broken even though it fits; a
  // narrower one is put as any item is.
  std::vector<std::string> Run(const Item& root) {
    if (root.width < width_) {
      Put(root, 0, "", false);
    } else if (root.open == '{') {
      Object(root, 0, "", false);
    } else {
      List(root, 0, "", ListOfContainers(root), false);
    }
    if (!ok_) return {};
    lines_.push_back(std::move(line_));
    return std::move(lines_);
  }

 private:
  static std::string_view Comma(bool more) { return more ? "," : ""; }

  void NewLine(size_t indent) {
    // Past the line budget the layout is given up at once, however long
    // the value.
    if (lines_.size() + 2 > max_lines_) ok_ = false;
    lines_.push_back(std::move(line_));
    line_.assign(indent, ' ');
    used_ = indent;
  }

  void Append(std::string_view text, size_t width) {
    line_ += text;
    used_ += width;
    if (used_ > width_) ok_ = false;
  }
  void Append(std::string_view text) { Append(text, DisplayWidth(text)); }

  // Whether `item` fits after a space on the current line, with a cell to
  // spare (only lists of plain values fill their lines to the edge).
  bool Room(const Item& item, std::string_view tail) const {
    return used_ + 1 + item.width + DisplayWidth(tail) < width_;
  }

  // `item` from the end of the current line; `indent` is where its depth
  // starts lines, `forced` breaks it even when it fits.
  void Put(const Item& item, size_t indent, std::string_view tail, bool forced) {
    if (!ok_) return;
    forced = forced || (!compact_ && ListOfContainers(item));
    // A container keeps a cell after it even where no comma follows: one
    // that fills its line to the edge is broken.
    size_t after = DisplayWidth(tail);
    if (item.open && after == 0) after = 1;
    bool fits = used_ + item.width + after <= width_;
    if (!item.key_box.empty() && ((!fits && used_ + item.key_box[0].width + 1 > width_) ||
                                  (!compact_ && ListOfContainers(item.key_box[0])))) {
      PutAfterKey(item, indent, tail);
      return;
    }
    if (!item.open && !fits && !item.key.empty()) {
      // The key on a line of its own, the value below it; the space after
      // the key stays where it fits.
      std::string_view key = item.key;
      if (key.back() == ' ' && used_ + DisplayWidth(key) > width_) key.remove_suffix(1);
      Append(key);
      NewLine(indent);
      Append(std::string_view(item.whole).substr(item.key.size()));
      Append(tail);
      return;
    }
    if (!item.open || (fits && !forced)) {
      Append(item.whole, item.width);
      Append(tail);
      return;
    }
    if (item.open == '{') {
      Object(item, indent, tail, fits);
    } else {
      List(item, indent, tail, forced, fits);
    }
  }

  // A map member whose key, a container, does not fit where it starts, or
  // is a list of containers: the key is broken, and its value follows the
  // key's closing bracket.
  void PutAfterKey(const Item& item, size_t indent, std::string_view tail) {
    const Item& key = item.key_box[0];
    std::string value = item.whole.substr(item.key.size());
    if (!item.open) {
      Put(key, indent, "=" + value + std::string(tail), false);
      return;
    }
    Put(key, indent, "=", false);
    Item bare = item;
    bare.key.clear();
    bare.key_box.clear();
    bare.whole = value;
    bare.width = DisplayWidth(value);
    Put(bare, indent, tail, false);
  }

  // `item` at the start of a line of its own.
  void PutFresh(const Item& item, size_t indent, std::string_view tail) {
    NewLine(indent);
    Put(item, indent, tail, ListOfContainers(item));
  }

  // Appended to the current line after a space.
  void PutAfter(const Item& item, size_t indent, std::string_view tail, bool forced) {
    Append(" ", 1);
    Put(item, indent, tail, forced);
  }

  void Close(char close, size_t indent, std::string_view tail) {
    NewLine(indent);
    Append(std::string(1, close) + std::string(tail));
  }

  // Broken although it fits, an object keeps its first member beside its
  // brace.
  void Object(const Item& item, size_t indent, std::string_view tail, bool fits) {
    Append(item.key + "{");
    size_t n = item.items.size();
    for (size_t k = 0; k < n && ok_; k++) {
      const Item& member = item.items[k];
      bool more = k + 1 < n;
      if (k == 0 && fits) {
        Put(member, indent + 2, Comma(more), false);
      } else if (compact_ && k > 0 && Room(member, Comma(more))) {
        PutAfter(member, indent + 2, Comma(more), false);
      } else {
        PutFresh(member, indent + 2, Comma(more));
      }
    }
    Close('}', indent, tail);
  }

  void List(const Item& item, size_t indent, std::string_view tail, bool forced, bool fits) {
    Append(item.key + "[");
    size_t n = item.items.size();
    if (!item.containers) {
      // Plain values fill the lines to the edge; the bracket closes after
      // the last, and a comma after it that finds no room takes a line. A
      // line ended after a comma keeps the space that follows where it fits.
      for (size_t k = 0; k < n && ok_; k++) {
        std::string text = item.items[k].whole + (k + 1 < n ? "," : "]");
        size_t w = DisplayWidth(text);
        size_t space = k > 0 ? 1 : 0;
        if (used_ + space + w > width_) {
          if (space && used_ < width_) Append(" ", 1);
          NewLine(indent + 1);
        } else if (space) {
          Append(" ", 1);
        }
        Append(text, w);
      }
      if (n == 0) Append("]");
      if (!tail.empty() && used_ + DisplayWidth(tail) > width_) NewLine(indent);
      Append(tail);
      return;
    }
    if (!fits && ObjectOnFirstLine(item)) {
      Rows(item, indent);
    } else {
      Flow(item, indent, forced);
    }
    Close(']', indent, tail);
  }

  // Whether following the bracket (see Flow) would put an object on the
  // bracket's line: such a list puts each element on a line instead.
  bool ObjectOnFirstLine(const Item& item) const {
    size_t used = used_;
    bool any_container = false;
    for (size_t k = 0; k < item.items.size(); k++) {
      const Item& e = item.items[k];
      bool more = k + 1 < item.items.size();
      bool last = false;
      if (k > 0) {
        if (!compact_ && any_container) return false;
        bool room = used + 1 + e.width + more < width_;
        if (!room && !(e.open && !any_container)) return false;
        last = !room;
        used += 1;
      }
      if (e.open == '{' || e.objects) return true;
      if (last) return false;
      used += e.width + more;
      any_container = any_container || e.open;
    }
    return false;
  }

  // Each element on a line of its own; compact, as many as fit on a line,
  // a container first glued to the bracket.
  void Rows(const Item& item, size_t indent) {
    size_t n = item.items.size();
    for (size_t k = 0; k < n && ok_; k++) {
      const Item& e = item.items[k];
      bool more = k + 1 < n;
      if (compact_ && k == 0 && e.open) {
        Put(e, indent + 1, Comma(more), ListOfContainers(e));
      } else if (compact_ && k > 0 && Room(e, Comma(more))) {
        PutAfter(e, indent + 1, Comma(more), false);
      } else {
        PutFresh(e, indent + 1, Comma(more));
      }
    }
  }

  // Elements follow the bracket. One a line, each element after the first
  // container takes a line of its own. A container too wide for the rest of
  // the line continues it while only plain values came before, else takes a
  // line of its own. Broken although it fits, the list breaks its first
  // container too when that sits on the bracket's line.
  void Flow(const Item& item, size_t indent, bool forced) {
    size_t first_line = lines_.size();
    bool any_container = false;
    size_t n = item.items.size();
    for (size_t k = 0; k < n && ok_; k++) {
      const Item& e = item.items[k];
      bool more = k + 1 < n;
      bool first_container = forced && lines_.size() == first_line && !any_container;
      if (k == 0) {
        Put(e, indent + 1, Comma(more), forced);
      } else if (!compact_ && any_container) {
        PutFresh(e, indent + 1, Comma(more));
      } else if (Room(e, Comma(more)) || (e.open && !any_container)) {
        PutAfter(e, indent + 1, Comma(more), first_container);
      } else if (!e.open) {
        NewLine(indent + 1);
        Put(e, indent + 1, Comma(more), false);
      } else {
        PutFresh(e, indent + 1, Comma(more));
      }
      any_container = any_container || e.open;
    }
  }

  size_t width_;
  size_t max_lines_;
  bool compact_;
  bool ok_ = true;
  std::vector<std::string> lines_;
  std::string line_;
  size_t used_ = 0;
};

}  // namespace

std::vector<std::string> NestedLines(std::string_view text, size_t width, size_t max_lines) {
  Item root;
  if (!Parser(text).Parse(root)) return {};
  for (bool compact : {false, true}) {
    std::vector<std::string> lines = Layout(width, max_lines, compact).Run(root);
    if (!lines.empty()) return lines;
  }
  return {};
}

}  // namespace shell
