// The engine's spelling of numbers: integers of every width, DECIMAL, and
// the two forms of floating point (the VARCHAR cast and the JSON cast).
#pragma once

#include <charconv>
#include <string>

#include "engine/vector_data.h"

namespace shell {

template <typename T>
void AppendInteger(std::string& out, T value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void AppendInt128(std::string& out, Int128 value);
void AppendUInt128(std::string& out, UInt128 value);
// A DECIMAL is an integer scaled by 10^scale: exactly `scale` fraction
// digits. A type with no integer digits (width == scale) has no `0` before
// the point either: `.5`, `-.01`.
void AppendDecimal(std::string& out, Int128 value, uint8_t width, uint8_t scale);
// A DECIMAL as a JSON number, which needs a digit before the point: `-0.5`.
void AppendDecimalJson(std::string& out, Int128 value, uint8_t scale);
// A DECIMAL member of a nested value as the engine's JSON cast writes it:
// up to 15 digits it is the nearest double (`1.5` for 1.50, `12.0` for
// 12), wider ones keep their digits (`12.50`).
void AppendDecimalMemberJson(std::string& out, Int128 value, uint8_t width, uint8_t scale);

// The VARCHAR cast of a DOUBLE: shortest round-trip digits, `42.0`,
// scientific below 1e-4 and from 1e16 (`1e-05`, `1e+16`), `inf`, `-inf`,
// `nan`, `-nan`. (A FLOAT's text is not always its shortest digits: the
// engine spells those.)
void AppendDoubleText(std::string& out, double value);
// The JSON cast: fixed notation from 1e-6 up to 1e21, else `1e-7`,
// `1.5e300`. NaN and the infinities have no JSON number; they are written
// as the strings "NaN", "Infinity" and "-Infinity".
void AppendDoubleJson(std::string& out, double value);

}  // namespace shell
