/*
 * Turns JSON text into an installSpec. parseInstallSpec splits the top-level object into members
 * and picks a field by the name's index in a table; a decodeInto overload then converts the raw
 * value, and decodeAssets does the same one level down through decodeAsset. The first error is
 * passed up as it is and ends the decoding. Values are not checked for meaning here: an absent
 * member simply leaves its field at the default.
 */
#include "provision/install_spec.h"

#include <array>

#include "base/json.h"

namespace brintel::provision {
namespace {

// Decodes one member's value into `field` unless it is null.
Error decodeInto(std::string_view raw, std::string& field) {
  // The overload is chosen by the field's C++ type, so changing a struct member's type also
  // changes which JSON type is accepted. The field is written only after decoding has succeeded.
  if (json::IsNull(raw)) return Error();
  Result<std::string> v = json::DecodeString(raw);
  if (!v) return v.error();
  field = std::move(*v);
  return Error();
}

Error decodeInto(std::string_view raw, int64_t& field) {
  if (json::IsNull(raw)) return Error();
  Result<int64_t> v = json::DecodeInt64(raw);
  if (!v) return v.error();
  field = *v;
  return Error();
}

Error decodeInto(std::string_view raw, std::vector<std::string>& field) {
  if (json::IsNull(raw)) return Error();
  Result<std::vector<std::string>> v = json::DecodeStringArray(raw);
  if (!v) return v.error();
  field = std::move(*v);
  return Error();
}

Result<installAsset> decodeAsset(std::string_view raw) {
  // The position of a name here is its case number in the switch below, so "url" at index 3 must
  // stay paired with case 3; insert or reorder names only together with the cases.
  static constexpr std::array<std::string_view, 9> kFields = {
      "role", "os", "arch", "url", "sha256", "unpack", "exec_path", "order", "args"};
  installAsset a;
  Result<std::vector<json::Member>> members = json::DecodeObject(raw);
  if (!members) return members.error();
  for (const json::Member& m : *members) {
    Error err;
    switch (json::MatchField(m.name, kFields)) {
      case 0:
        err = decodeInto(m.raw, a.Role);
        break;
      case 1:
        err = decodeInto(m.raw, a.OS);
        break;
      case 2:
        err = decodeInto(m.raw, a.Arch);
        break;
      case 3:
        err = decodeInto(m.raw, a.URL);
        break;
      case 4:
        err = decodeInto(m.raw, a.SHA256);
        break;
      case 5:
        err = decodeInto(m.raw, a.Unpack);
        break;
      case 6:
        err = decodeInto(m.raw, a.ExecPath);
        break;
      case 7:
        err = decodeInto(m.raw, a.Order);
        break;
      case 8:
        err = decodeInto(m.raw, a.Args);
        break;
      default:
        break;  // not ours
    }
    if (err) return err;
  }
  return a;
}

// Collects the items in a local vector and moves it over at the end, so one bad item leaves
// `assets` untouched, and a decoded array replaces the earlier contents instead of adding to them.
Error decodeAssets(std::string_view raw, std::vector<installAsset>& assets) {
  if (json::IsNull(raw)) return Error();
  Result<std::vector<std::string_view>> items = json::DecodeArray(raw);
  if (!items) return items.error();
  std::vector<installAsset> decoded;
  for (std::string_view item : *items) {
    Result<installAsset> a = decodeAsset(item);
    if (!a) return a.error();
    decoded.push_back(std::move(*a));
  }
  assets = std::move(decoded);
  return Error();
}

}  // namespace

Result<installSpec> parseInstallSpec(std::string_view text) {
  static constexpr std::array<std::string_view, 5> kFields = {"schema", "app", "version", "command",
                                                              "assets"};
  installSpec spec;
  Result<std::vector<json::Member>> members = json::DecodeObject(text);
  if (!members) return members.error();
  for (const json::Member& m : *members) {
    Error err;
    switch (json::MatchField(m.name, kFields)) {
      case 0:
        err = decodeInto(m.raw, spec.Schema);
        break;
      case 1:
        err = decodeInto(m.raw, spec.App);
        break;
      case 2:
        err = decodeInto(m.raw, spec.Version);
        break;
      case 3:
        err = decodeInto(m.raw, spec.Command);
        break;
      case 4:
        err = decodeAssets(m.raw, spec.Assets);
        break;
      default:
        break;  // not ours
    }
    // Returning here drops the partly filled spec, so a caller gets either a fully decoded one or
    // an error.
    if (err) return err;
  }
  return spec;
}

}  // namespace brintel::provision
