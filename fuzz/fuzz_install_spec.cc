// install.json decoding: what decodes was valid JSON, and the decoded spec
// written back out as JSON decodes to the same spec.
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "provision/install_spec.h"

using namespace brintel;

namespace {

// The comma is written after every member, so a call must be followed by another member, never by
// a closing brace. Only the value goes through the JSON escaper; the name is copied as it stands
// and must need no escaping.
void Field(std::string& out, const char* name, std::string_view value) {
  out += '"';
  out += name;
  out += "\":";
  json::AppendString(out, value);
  out += ',';
}

std::string Encode(const provision::installSpec& spec) {
  std::string out = "{\"schema\":" + std::to_string(spec.Schema) + ",";
  Field(out, "app", spec.App);
  Field(out, "version", spec.Version);
  Field(out, "command", spec.Command);
  out += "\"assets\":[";
  for (const auto& a : spec.Assets) {
    // A closing brace at the end of the output means an asset was just written. For the first
    // asset the last character is the opening bracket, so no comma is added.
    if (out.back() == '}') out += ',';
    out += '{';
    Field(out, "role", a.Role);
    Field(out, "os", a.OS);
    Field(out, "arch", a.Arch);
    Field(out, "url", a.URL);
    Field(out, "sha256", a.SHA256);
    Field(out, "unpack", a.Unpack);
    Field(out, "exec_path", a.ExecPath);
    out += "\"args\":[";
    for (size_t i = 0; i < a.Args.size(); ++i) {
      if (i) out += ',';
      json::AppendString(out, a.Args[i]);
    }
    // The order member comes last and is written by hand, because Field would leave a comma before
    // the brace.
    out += "],\"order\":" + std::to_string(a.Order) + "}";
  }
  return out + "]}";
}

bool Same(const provision::installAsset& x, const provision::installAsset& y) {
  return x.Role == y.Role && x.OS == y.OS && x.Arch == y.Arch && x.URL == y.URL &&
         x.SHA256 == y.SHA256 && x.Unpack == y.Unpack && x.ExecPath == y.ExecPath &&
         x.Order == y.Order && x.Args == y.Args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto spec = provision::parseInstallSpec(text);
  if (!spec.ok()) return 0;
  if (!json::Valid(text)) abort();
  const std::string encoded = Encode(*spec);
  if (!json::Valid(encoded)) abort();
  auto back = provision::parseInstallSpec(encoded);
  if (!back.ok()) abort();
  // The asset counts must match before the loop below, which indexes both lists by the same
  // position.
  if (back->Schema != spec->Schema || back->App != spec->App || back->Version != spec->Version ||
      back->Command != spec->Command || back->Assets.size() != spec->Assets.size())
    abort();
  for (size_t i = 0; i < spec->Assets.size(); ++i) {
    if (!Same(back->Assets[i], spec->Assets[i])) abort();
  }
  return 0;
}
