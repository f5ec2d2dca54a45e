/*
 * Holds the table of named terminal colours, finds an entry by name, and words the message for a
 * name that has none. Both the lookup and the message lower the given name first, because the
 * table is spelled in lower case and compared byte for byte. For the message, each table name is
 * scored by its edit distance to the given one, and the closest are offered as suggestions. The
 * table is constant and nothing here keeps state between calls, so pointers and views into it stay
 * valid for the whole run.
 */
#include "output/terminal_colors.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace shell {
namespace {

// The order of rows is what TerminalColors() hands out, so moving a row changes the listing but no
// lookup. Names must be in lower case: FindTerminalColor lowers only its argument, and a row with
// a capital letter could never match. They must also differ from each other, since the first match
// is returned and a later duplicate would be unreachable.
constexpr TerminalColor kColors[] = {
    {"darkred1", "38;5;52"},
    {"red", "31"},
    {"darkred2", "38;5;88"},
    {"red3", "38;5;124"},
    {"red4", "38;5;160"},
    {"brightred", "91"},
    {"red1", "38;5;196"},
    {"indianred1", "38;5;131"},
    {"indianred2", "38;5;167"},
    {"indianred3", "38;5;203"},
    {"lightcoral", "38;5;210"},
    {"indianred4", "38;5;204"},
    {"orangered1", "38;5;202"},
    {"darkorange4", "38;5;166"},
    {"darkorange", "38;5;208"},
    {"darkorange3", "38;5;130"},
    {"orange3", "38;5;172"},
    {"orange1", "38;5;214"},
    {"orange5", "38;5;94"},
    {"orange4", "38;5;58"},
    {"lightgoldenrod3", "38;5;179"},
    {"lightgoldenrod5", "38;5;222"},
    {"lightgoldenrod4", "38;5;221"},
    {"darkgoldenrod", "38;5;136"},
    {"gold4", "38;5;178"},
    {"gold1", "38;5;220"},
    {"yellow", "33"},
    {"yellow4", "38;5;100"},
    {"wheat4", "38;5;101"},
    {"gold3", "38;5;142"},
    {"darkkhaki", "38;5;143"},
    {"yellow6", "38;5;184"},
    {"khaki3", "38;5;185"},
    {"lightgoldenrod2", "38;5;186"},
    {"lightyellow3", "38;5;187"},
    {"brightyellow", "93"},
    {"yellow1", "38;5;226"},
    {"lightgoldenrod1", "38;5;227"},
    {"khaki1", "38;5;228"},
    {"wheat1", "38;5;229"},
    {"yellow2", "38;5;190"},
    {"yellow3", "38;5;148"},
    {"yellow5", "38;5;106"},
    {"darkolivegreen1", "38;5;191"},
    {"chartreuse4", "38;5;64"},
    {"greenyellow", "38;5;154"},
    {"darkolivegreen5", "38;5;149"},
    {"darkolivegreen6", "38;5;192"},
    {"chartreuse6", "38;5;112"},
    {"chartreuse3", "38;5;70"},
    {"chartreuse1", "38;5;118"},
    {"darkolivegreen3", "38;5;107"},
    {"darkseagreen6", "38;5;150"},
    {"darkolivegreen2", "38;5;155"},
    {"darkseagreen8", "38;5;193"},
    {"chartreuse5", "38;5;76"},
    {"chartreuse2", "38;5;82"},
    {"darkolivegreen4", "38;5;113"},
    {"palegreen2", "38;5;156"},
    {"lightgreen1", "38;5;119"},
    {"darkgreen", "38;5;22"},
    {"green", "32"},
    {"green4", "38;5;28"},
    {"green3", "38;5;34"},
    {"darkseagreen4", "38;5;65"},
    {"green5", "38;5;40"},
    {"darkseagreen5", "38;5;71"},
    {"darkseagreen", "38;5;108"},
    {"brightgreen", "92"},
    {"green1", "38;5;46"},
    {"palegreen3", "38;5;77"},
    {"palegreen4", "38;5;114"},
    {"darkseagreen2", "38;5;151"},
    {"seagreen2", "38;5;83"},
    {"lightgreen2", "38;5;120"},
    {"darkseagreen7", "38;5;157"},
    {"honeydew2", "38;5;194"},
    {"seagreen1", "38;5;84"},
    {"seagreen3", "38;5;78"},
    {"palegreen1", "38;5;121"},
    {"springgreen6", "38;5;47"},
    {"springgreen5", "38;5;41"},
    {"darkseagreen3", "38;5;115"},
    {"seagreen4", "38;5;85"},
    {"darkseagreen1", "38;5;158"},
    {"springgreen1", "38;5;48"},
    {"springgreen3", "38;5;35"},
    {"springgreen2", "38;5;42"},
    {"mediumspringgreen", "38;5;49"},
    {"springgreen4", "38;5;29"},
    {"lightseagreen", "38;5;37"},
    {"aquamarine3", "38;5;79"},
    {"aquamarine2", "38;5;122"},
    {"aquamarine1", "38;5;86"},
    {"darkcyan", "38;5;36"},
    {"cyan3", "38;5;43"},
    {"cyan2", "38;5;50"},
    {"cyan", "36"},
    {"turquoise4", "38;5;30"},
    {"paleturquoise4", "38;5;66"},
    {"darkturquoise", "38;5;44"},
    {"mediumturquoise", "38;5;80"},
    {"brightcyan", "96"},
    {"cyan1", "38;5;51"},
    {"lightcyan3", "38;5;152"},
    {"paleturquoise1", "38;5;159"},
    {"lightcyan1", "38;5;195"},
    {"turquoise2", "38;5;45"},
    {"cadetblue", "38;5;72"},
    {"deepskyblue4", "38;5;23"},
    {"cadetblue2", "38;5;73"},
    {"lightskyblue3", "38;5;109"},
    {"deepskyblue2", "38;5;38"},
    {"deepskyblue3", "38;5;31"},
    {"steelblue2", "38;5;81"},
    {"deepskyblue5", "38;5;24"},
    {"deepskyblue1", "38;5;39"},
    {"skyblue3", "38;5;74"},
    {"skyblue1", "38;5;117"},
    {"deepskyblue7", "38;5;32"},
    {"deepskyblue6", "38;5;25"},
    {"dodgerblue1", "38;5;33"},
    {"steelblue", "38;5;67"},
    {"steelblue1", "38;5;75"},
    {"lightskyblue4", "38;5;110"},
    {"lightskyblue1", "38;5;153"},
    {"dodgerblue3", "38;5;26"},
    {"dodgerblue2", "38;5;27"},
    {"steelblue3", "38;5;68"},
    {"skyblue2", "38;5;111"},
    {"cornflowerblue", "38;5;69"},
    {"navyblue", "38;5;17"},
    {"blue", "34"},
    {"darkblue", "38;5;18"},
    {"blue3", "38;5;19"},
    {"blue4", "38;5;20"},
    {"brightblue", "94"},
    {"blue1", "38;5;21"},
    {"slateblue3", "38;5;61"},
    {"slateblue4", "38;5;62"},
    {"royalblue1", "38;5;63"},
    {"lightslateblue", "38;5;105"},
    {"lightsteelblue3", "38;5;146"},
    {"lightsteelblue", "38;5;147"},
    {"lightsteelblue1", "38;5;189"},
    {"slateblue1", "38;5;99"},
    {"lightpink4", "38;5;95"},
    {"lightpink3", "38;5;174"},
    {"mistyrose3", "38;5;181"},
    {"lightpink1", "38;5;217"},
    {"mistyrose1", "38;5;224"},
    {"salmon1", "38;5;209"},
    {"lightsalmon4", "38;5;173"},
    {"lightsalmon1", "38;5;216"},
    {"lightsalmon3", "38;5;137"},
    {"tan", "38;5;180"},
    {"mediumorchid", "38;5;134"},
    {"mediumorchid1", "38;5;171"},
    {"deeppink4", "38;5;53"},
    {"mediumorchid3", "38;5;133"},
    {"orchid", "38;5;170"},
    {"mediumorchid2", "38;5;207"},
    {"orchid1", "38;5;213"},
    {"thistle3", "38;5;182"},
    {"thistle1", "38;5;225"},
    {"hotpink5", "38;5;206"},
    {"deeppink5", "38;5;89"},
    {"deeppink8", "38;5;199"},
    {"hotpink2", "38;5;169"},
    {"orchid2", "38;5;212"},
    {"deeppink7", "38;5;162"},
    {"deeppink6", "38;5;125"},
    {"deeppink1", "38;5;198"},
    {"hotpink3", "38;5;132"},
    {"hotpink", "38;5;205"},
    {"pink3", "38;5;175"},
    {"pink1", "38;5;218"},
    {"deeppink3", "38;5;161"},
    {"deeppink2", "38;5;197"},
    {"hotpink4", "38;5;168"},
    {"mediumpurple4", "38;5;60"},
    {"mediumpurple", "38;5;104"},
    {"mediumpurple5", "38;5;98"},
    {"mediumpurple1", "38;5;141"},
    {"blueviolet", "38;5;57"},
    {"purple3", "38;5;56"},
    {"mediumpurple3", "38;5;97"},
    {"mediumpurple2", "38;5;135"},
    {"mediumpurple6", "38;5;140"},
    {"plum2", "38;5;183"},
    {"purple2", "38;5;93"},
    {"purple5", "38;5;55"},
    {"darkviolet1", "38;5;92"},
    {"violet", "38;5;177"},
    {"purple6", "38;5;129"},
    {"purple4", "38;5;54"},
    {"darkmagenta2", "38;5;91"},
    {"darkviolet2", "38;5;128"},
    {"magenta2", "38;5;165"},
    {"magenta", "35"},
    {"darkmagenta", "38;5;90"},
    {"magenta3", "38;5;127"},
    {"magenta5", "38;5;164"},
    {"magenta1", "38;5;201"},
    {"brightmagenta", "95"},
    {"plum4", "38;5;96"},
    {"plum3", "38;5;176"},
    {"plum1", "38;5;219"},
    {"magenta6", "38;5;200"},
    {"magenta4", "38;5;163"},
    {"mediumvioletred", "38;5;126"},
    {"palevioletred1", "38;5;211"},
    {"rosybrown", "38;5;138"},
    {"sandybrown", "38;5;215"},
    {"grey0", "38;5;16"},
    {"black", "38;5;0"},
    {"grey3", "38;5;232"},
    {"grey7", "38;5;233"},
    {"grey11", "38;5;234"},
    {"grey15", "38;5;235"},
    {"grey19", "38;5;236"},
    {"grey23", "38;5;237"},
    {"grey27", "38;5;238"},
    {"grey30", "38;5;239"},
    {"grey35", "38;5;240"},
    {"grey37", "38;5;59"},
    {"grey39", "38;5;241"},
    {"grey42", "38;5;242"},
    {"grey46", "38;5;243"},
    {"grey50", "38;5;244"},
    {"gray", "90"},
    {"grey53", "38;5;102"},
    {"grey54", "38;5;245"},
    {"grey58", "38;5;246"},
    {"grey62", "38;5;247"},
    {"grey66", "38;5;248"},
    {"grey69", "38;5;145"},
    {"grey70", "38;5;249"},
    {"grey74", "38;5;250"},
    {"brightgray", "37"},
    {"grey78", "38;5;251"},
    {"grey82", "38;5;252"},
    {"grey84", "38;5;188"},
    {"grey85", "38;5;253"},
    {"grey89", "38;5;254"},
    {"grey93", "38;5;255"},
    {"grey100", "38;5;231"},
    {"darkslategray3", "38;5;116"},
    {"darkslategray2", "38;5;87"},
    {"darkslategray1", "38;5;123"},
    {"lightslategrey", "38;5;103"},
    {"grey63", "38;5;139"},
    {"white", "97"},
    {"navajowhite1", "38;5;223"},
    {"navajowhite3", "38;5;144"},
    {"cornsilk1", "38;5;230"},
};

// Counts the fewest single-character insertions, deletions and substitutions that turn `a` into
// `b`. Only one row of the usual table is kept: after round i, row[j] is the distance between the
// first i characters of `a` and the first j of `b`. For "rad" and "red" the row goes from 0 1 2 3
// to 1 0 1 2, then 2 1 1 2, then 3 2 2 1, and the last cell gives 1. The comparison is by byte and
// case counts, so callers lower the text first.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  // Reaching the first j characters of `b` from nothing takes j insertions. With an empty `a` the
  // loop below never runs and the result is b.size().
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    // Keeps the previous round's row[0] before it is overwritten, as the first column needs it as
    // its diagonal neighbour.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      // The old row[j] is the diagonal for column j + 1, so it must be saved before the next line
      // replaces it.
      size_t above = row[j];
      // The three candidates are dropping a character of `a`, inserting one of `b`, and pairing
      // the two, which is free when they are equal. At this point row[j] still belongs to the
      // previous round while row[j - 1] is already this round's.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast matters: std::tolower is undefined for negative values other than EOF, which bytes
  // above 127 become where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::span<const TerminalColor> TerminalColors() { return kColors; }

// Scans the whole table for an exact match after lowering, so "Red" finds "red", but no prefix or
// near spelling is accepted: "gray" is found while "grey" gives null. The pointer returned refers
// to the static table; callers must not free it.
const TerminalColor* FindTerminalColor(std::string_view name) {
  std::string lower = Lower(name);
  for (const TerminalColor& color : kColors) {
    if (lower == color.name) return &color;
  }
  return nullptr;
}

// Builds the full text, ending in a newline, without checking whether the name is in fact known; a
// known name would simply be suggested back at distance 0.
std::string UnknownColorMessage(std::string_view name) {
  // The names nearest by edit distance, up to four, ties in name order.
  std::string lower = Lower(name);
  // The distance comes first in the pair because pairs compare by their first member, then by the
  // second. That makes one plain sort give nearest first and equal distances by name. The views
  // point at the table's literals, so they outlive this vector.
  std::vector<std::pair<size_t, std::string_view>> scored;
  for (const TerminalColor& color : kColors) {
    scored.emplace_back(EditDistance(lower, color.name), color.name);
  }
  std::sort(scored.begin(), scored.end());
  // Quotes the name as it was typed, not the lowered copy used for scoring.
  std::string message = "Unknown highlighting color '" + std::string(name) + "'\n\nDid you mean: ";
  for (size_t i = 0; i < scored.size() && i < 4; i++) {
    // Only names tied with the best distance are listed, so fewer than four may appear. "gren"
    // gets just "green" at distance 1, though others follow at 2. "grey9" has more than four names
    // at distance 1, and the limit keeps "grey0", "grey19", "grey3" and "grey39", in byte order
    // and not by number.
    if (i > 0 && scored[i].first > scored[0].first) break;
    if (i) message += ", ";
    message += "\"" + std::string(scored[i].second) + "\"";
  }
  return message + "\nRun '.display_colors' for a list of available colors.\n";
}

}  // namespace shell
