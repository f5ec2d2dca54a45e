/*
 * Converts envelopes to and from their JSON bodies. Encoding appends to the caller's buffer and
 * cuts it back if the payload is refused. Decoding walks the object's members, maps each name to
 * an index in a fixed table and uses that index to choose the field to fill; a value that does not
 * decode ends it with an error.
 */
#include "ipc/envelope.h"

#include <array>

namespace brintel::ipc {
namespace {

// The leading comma is right because "type" is always written first.
void AppendKey(std::string& out, std::string_view key) {
  out.push_back(',');
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

}  // namespace

brintel::Error EncodeEnvelope(const Envelope& env, std::string& out) {
  const size_t start = out.size();
  out.append("{\"type\":");
  json::AppendString(out, env.Type);
  AppendKey(out, "req_id");
  json::AppendString(out, env.ReqID);
  if (!env.Method.empty()) {
    AppendKey(out, "method");
    json::AppendString(out, env.Method);
  }
  if (!env.AppID.empty()) {
    AppendKey(out, "app_id");
    json::AppendString(out, env.AppID);
  }
  if (env.ManifestVersion != 0) {
    AppendKey(out, "manifest_version");
    out.append(std::to_string(env.ManifestVersion));
  }
  if (!env.Payload.empty()) {
    AppendKey(out, "payload");
    if (env.PayloadCompact) {
      out.append(env.Payload);
    } else if (auto err = json::AppendCompact(out, env.Payload)) {
      // Drops the members written so far but keeps the caller's earlier bytes, such as
      // WriteFrame's four header bytes.
      out.resize(start);
      return err;
    }
  }
  if (!env.Error.empty()) {
    AppendKey(out, "error");
    json::AppendString(out, env.Error);
  }
  out.push_back('}');
  return {};
}

Result<Envelope> DecodeEnvelope(std::string_view body) {
  // The positions matter: 4 and 5 are tested by number below, and dest follows the same order.
  static constexpr std::array<std::string_view, 7> kFields = {
      "type", "req_id", "method", "app_id", "manifest_version", "payload", "error"};
  auto members = json::DecodeObject(body);
  if (!members.ok()) return members.error();
  Envelope env;
  for (const auto& m : *members) {
    int field = json::MatchField(m.name, kFields);
    if (field < 0) continue;
    if (field == 5) {  // the payload keeps its exact text, null included
      env.Payload.assign(m.raw);
      continue;
    }
    if (json::IsNull(m.raw)) continue;  // null leaves the field as it was
    if (field == 4) {
      auto v = json::DecodeInt64(m.raw);
      if (!v.ok()) return v.error();
      env.ManifestVersion = *v;
      continue;
    }
    auto s = json::DecodeString(m.raw);
    if (!s.ok()) return s.error();
    // Slots 4 and 5 are never used, as those fields were handled above.
    std::string* dest[] = {&env.Type, &env.ReqID, &env.Method, &env.AppID,
                           nullptr,   nullptr,    &env.Error};
    *dest[field] = std::move(*s);
  }
  return env;
}

}  // namespace brintel::ipc
