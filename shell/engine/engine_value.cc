/*
 * Turns one stored cell into text spelled by the engine itself. CellValue rebuilds an engine value
 * from the cell's bytes; AppendEngineText casts that value, appends the result and destroys the
 * value, so ownership ends there. An exception from the cast becomes a message kept per thread,
 * where the first one wins. TakeEngineTextFailure empties that slot, so it has to run on the
 * thread that did the casts.
 */
#include "engine/engine_value.h"

#include <exception>
#include <string>
#include <vector>

#include "engine/vector_data.h"

namespace shell {

// A BIGNUM is stored as a 3-byte header whose top bit is set for values >= 0,
// then the magnitude's bytes, most significant first; a negative value has
// every byte, header included, inverted.
duckdb_value BignumValue(std::string_view stored) {
  constexpr size_t kHeader = 3;
  // With nothing after the header there is no magnitude to build from, so the result is the
  // engine's NULL value.
  if (stored.size() <= kHeader) return duckdb_create_null_value();
  bool negative = !(static_cast<unsigned char>(stored[0]) & 0x80);
  std::vector<uint8_t> magnitude(stored.begin() + kHeader, stored.end());
  if (negative) {
    // Undoes the inversion: -5 is stored as 7F FF FE FA, and FA inverted gives the magnitude 05.
    // The header needs no such step, since the byte count comes from the string's length.
    for (auto& byte : magnitude) byte = static_cast<uint8_t>(~byte);
  }
  return duckdb_create_bignum(duckdb_bignum{magnitude.data(), magnitude.size(), negative});
}

namespace {

// The first failed cast's error, kept until the statement asks for it.
thread_local std::optional<std::string> text_failure;

// The value of a string member of the engine's error JSON
// ({"exception_type":"Conversion","exception_message":"…"}).
std::string ErrorField(std::string_view json, std::string_view name) {
  // Matches only the compact form, with no space after the colon and a string value; anything else
  // yields an empty string.
  std::string key = "\"" + std::string(name) + "\":\"";
  size_t at = json.find(key);
  if (at == std::string_view::npos) return "";
  std::string value;
  for (size_t i = at + key.size(); i < json.size() && json[i] != '"'; i++) {
    // A backslash that ends the input has nothing to escape and is kept as it is.
    if (json[i] != '\\' || i + 1 == json.size()) {
      value += json[i];
      continue;
    }
    char e = json[++i];
    value += e == 'n' ? '\n' : e == 't' ? '\t' : e;
  }
  return value;
}

// Joins the two JSON fields into one message. Text that is not such JSON has neither field, so
// `out of range` becomes `Error: out of range`. Later failures are dropped until the kept one is
// taken.
void KeepFailure(const char* what) {
  if (text_failure) return;
  std::string type = ErrorField(what, "exception_type");
  std::string message = ErrorField(what, "exception_message");
  text_failure =
      (type.empty() ? "Error" : type + " Error") + ": " + (message.empty() ? what : message);
}

}  // namespace

void AppendEngineText(std::string& out, duckdb_value value) {
  if (!value) return;
  // The engine's C API lets a failed cast's exception out (a TIMESTAMP_MS
  // beyond the microsecond range inside a VARIANT, say): it ends here.
  char* text = nullptr;
  try {
    text = duckdb_get_varchar(value);
  } catch (const std::exception& e) {
    KeepFailure(e.what());
  } catch (...) {
    KeepFailure("");
  }
  // Reached after a failed cast too, so the value is released on both paths; the text is a
  // separate allocation with its own free.
  duckdb_destroy_value(&value);
  if (!text) return;
  out += text;
  duckdb_free(text);
}

std::optional<std::string> TakeEngineTextFailure() {
  std::optional<std::string> failure;
  failure.swap(text_failure);
  return failure;
}

// The NULL check comes first because the bytes of a NULL cell carry no meaning. Each case must
// load exactly the type its vector stores, as LoadCell steps through the data by sizeof(T).
duckdb_value CellValue(const ColumnType& type, duckdb_vector vector, idx_t row) {
  if (CellIsNull(vector, row)) return duckdb_create_null_value();
  switch (type.id()) {
    case DUCKDB_TYPE_BOOLEAN:
      return duckdb_create_bool(LoadCell<bool>(vector, row));
    case DUCKDB_TYPE_TINYINT:
      return duckdb_create_int8(LoadCell<int8_t>(vector, row));
    case DUCKDB_TYPE_SMALLINT:
      return duckdb_create_int16(LoadCell<int16_t>(vector, row));
    case DUCKDB_TYPE_INTEGER:
      return duckdb_create_int32(LoadCell<int32_t>(vector, row));
    case DUCKDB_TYPE_BIGINT:
      return duckdb_create_int64(LoadCell<int64_t>(vector, row));
    case DUCKDB_TYPE_UTINYINT:
      return duckdb_create_uint8(LoadCell<uint8_t>(vector, row));
    case DUCKDB_TYPE_USMALLINT:
      return duckdb_create_uint16(LoadCell<uint16_t>(vector, row));
    case DUCKDB_TYPE_UINTEGER:
      return duckdb_create_uint32(LoadCell<uint32_t>(vector, row));
    case DUCKDB_TYPE_UBIGINT:
      return duckdb_create_uint64(LoadCell<uint64_t>(vector, row));
    case DUCKDB_TYPE_HUGEINT:
      return duckdb_create_hugeint(LoadCell<duckdb_hugeint>(vector, row));
    case DUCKDB_TYPE_UHUGEINT:
      return duckdb_create_uhugeint(LoadCell<duckdb_uhugeint>(vector, row));
    case DUCKDB_TYPE_FLOAT:
      return duckdb_create_float(LoadCell<float>(vector, row));
    case DUCKDB_TYPE_DOUBLE:
      return duckdb_create_double(LoadCell<double>(vector, row));
    case DUCKDB_TYPE_DATE:
      return duckdb_create_date(LoadCell<duckdb_date>(vector, row));
    case DUCKDB_TYPE_TIME:
      return duckdb_create_time(LoadCell<duckdb_time>(vector, row));
    case DUCKDB_TYPE_TIME_NS:
      return duckdb_create_time_ns(LoadCell<duckdb_time_ns>(vector, row));
    case DUCKDB_TYPE_TIME_TZ:
      return duckdb_create_time_tz_value(LoadCell<duckdb_time_tz>(vector, row));
    case DUCKDB_TYPE_TIMESTAMP:
      return duckdb_create_timestamp(LoadCell<duckdb_timestamp>(vector, row));
    case DUCKDB_TYPE_TIMESTAMP_TZ:
      return duckdb_create_timestamp_tz(LoadCell<duckdb_timestamp>(vector, row));
    case DUCKDB_TYPE_TIMESTAMP_S:
      return duckdb_create_timestamp_s(LoadCell<duckdb_timestamp_s>(vector, row));
    case DUCKDB_TYPE_TIMESTAMP_MS:
      return duckdb_create_timestamp_ms(LoadCell<duckdb_timestamp_ms>(vector, row));
    case DUCKDB_TYPE_TIMESTAMP_NS:
      return duckdb_create_timestamp_ns(LoadCell<duckdb_timestamp_ns>(vector, row));
    case DUCKDB_TYPE_INTERVAL:
      return duckdb_create_interval(LoadCell<duckdb_interval>(vector, row));
    case DUCKDB_TYPE_UUID: {
      // Stored with the top bit flipped so that signed order sorts UUIDs.
      auto h = LoadCell<duckdb_hugeint>(vector, row);
      // Flipping the bit again restores the UUID: a stored upper half of INT64_MIN becomes 0, the
      // lowest one.
      duckdb_uhugeint u{h.lower, static_cast<uint64_t>(h.upper) ^ (uint64_t{1} << 63)};
      return duckdb_create_uuid(u);
    }
    case DUCKDB_TYPE_DECIMAL: {
      // The storage width varies with the DECIMAL's width, so the integer is widened to 128 bits
      // and then split: 12.5 as DECIMAL(4,1) is stored as 125, giving lower 125 and upper 0. A
      // negative value keeps its sign in the upper half.
      Int128 v = LoadInteger(type.storage(), vector, row);
      duckdb_decimal d{type.width(), type.scale(),
                       duckdb_hugeint{static_cast<uint64_t>(v), static_cast<int64_t>(v >> 64)}};
      return duckdb_create_decimal(d);
    }
    case DUCKDB_TYPE_ENUM:
      return duckdb_create_enum_value(
          type.handle(), static_cast<uint64_t>(LoadInteger(type.storage(), vector, row)));
    case DUCKDB_TYPE_BLOB: {
      std::string_view s = StringCell(vector, row);
      return duckdb_create_blob(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    case DUCKDB_TYPE_BIGNUM:
      return BignumValue(StringCell(vector, row));
    default:
      // Types without a case, VARCHAR and the nested ones among them, end here, and
      // AppendEngineText then appends nothing.
      return nullptr;
  }
}

}  // namespace shell
