// Number display in duckbox: digit groups, the decimal mark and large
// numbers in words, applied to the engine's text of a number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "output/settings.h"

namespace shell {

// `text`, an engine spelling of a number ("-1234567.50", "1.5e+20", "inf"),
// with the integer digits of a positive one grouped by `style.thousand_sep`
// (a negative one keeps its digits together) and its decimal point replaced
// by `style.decimal_sep`; anything else in it stays.
std::string StyledNumber(std::string_view text, const NumberStyle& style);

// "1.23 million", "-4.50 billion": a finite number of at least a million in
// magnitude in words, two decimals, up to undecillions; none otherwise.
std::optional<std::string> NumberInWords(std::string_view text, const NumberStyle& style);

}  // namespace shell
