// Sizes as DuckDB writes them: "4GiB", "500MB", "1.5 GiB", "100 bytes".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brintel::bytesize {

// A number (decimals allowed) and a unit, with or without a space between:
// B, bytes, KB/MB/GB/TB (powers of 1000), KiB/MiB/GiB/TiB (powers of 1024),
// in any case. A bare number counts bytes. None for anything else, a size
// below one byte or one past 2^63.
std::optional<uint64_t> Parse(std::string_view text);

// The size in the largest of KiB, MiB, GiB, TiB it fills once, one decimal
// ("19.2 GiB"), or "N bytes" below 1 KiB: for log lines and documents.
std::string Format(uint64_t bytes);

}  // namespace brintel::bytesize
