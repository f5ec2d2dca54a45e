/*
 * Ranks known names by edit distance from a mistyped one and words the error that offers them.
 * UnknownColorMessage passes the terminal colour names with a lower-cased input, and ClosestNames
 * ranks its own copy of the list.
 */
#include "commands/suggestions.h"

#include <algorithm>
#include <cctype>

#include "output/terminal_colors.h"
#include "text/edit_distance.h"

namespace shell {
namespace {

// At 3 a changed letter counts as one deletion plus one insertion, so "rad" is 2 away from "red".
constexpr size_t kSubstitutionCost = 3;

}  // namespace

std::vector<std::string> ClosestNames(std::string_view typed, std::vector<std::string> names,
                                      size_t max_distance) {
  // Positions become alphabetical here, and the stable sort below keeps that order among equal
  // distances.
  std::sort(names.begin(), names.end());
  std::vector<std::pair<size_t, size_t>> scored;  // distance, position
  for (size_t i = 0; i < names.size(); i++) {
    std::string_view name = names[i];
    // A name longer than what was typed is compared by its start only.
    if (typed.size() < name.size()) name = name.substr(0, typed.size());
    scored.emplace_back(EditDistance(name, typed, kSubstitutionCost), i);
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& [distance, index] : scored) {
    // Distances ascend, so the first name past the limit ends the search.
    if (out.size() == 5 || (!out.empty() && distance > max_distance)) break;
    out.push_back(names[index]);
  }
  return out;
}

std::string UnknownColorMessage(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> names;
  for (const TerminalColor& color : TerminalColors()) names.emplace_back(color.name);
  std::string message = "Unknown highlighting color '" + std::string(name) + "'\n\nDid you mean: ";
  std::vector<std::string> close = ClosestNames(lower, std::move(names), 5);
  for (size_t i = 0; i < close.size(); i++) {
    if (i) message += ", ";
    message += "\"" + close[i] + "\"";
  }
  return message + "\nRun '.display_colors' for a list of available colors.\n";
}

}  // namespace shell
