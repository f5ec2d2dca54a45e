/*
 * Turns one line of text into a Message and builds the lines that go out. ParseMessage narrows
 * step by step, from UTF-8 and JSON syntax to an object, its id, its version and then its kind,
 * and the first step that fails returns through Refuse. The id is settled before the other members
 * are judged, so that later refusals can carry it. The writers paste in ready JSON text and escape
 * only the plain strings, a method or an error message.
 */
#include "mcp/jsonrpc.h"

#include <vector>

#include "base/json.h"
#include "base/text.h"

namespace brintel::mcp {
namespace {

Message Refuse(int code, std::string message, std::string id = "null") {
  Message m;
  m.kind = Message::kRefused;
  m.code = code;
  m.error = std::move(message);
  m.id = std::move(id);
  return m;
}

// Skips JSON's four whitespace characters; '\0' stands for an empty or blank text, which
// ParseMessage uses to see that "params" is absent.
char FirstByte(std::string_view raw) {
  std::string_view t = raw;
  while (!t.empty() && (t[0] == ' ' || t[0] == '\t' || t[0] == '\r' || t[0] == '\n')) {
    t.remove_prefix(1);
  }
  return t.empty() ? '\0' : t[0];
}

}  // namespace

std::string CanonicalId(std::string_view raw) {
  const char c = FirstByte(raw);
  if (c == '"') {
    Result<std::string> s = json::DecodeString(raw);
    return s ? json::EncodeString(*s) : std::string();
  }
  if (c == '-' || (c >= '0' && c <= '9')) {
    std::string out;
    if (json::AppendCompact(out, raw)) return std::string();
    return out;
  }
  return std::string();
}

bool ValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    const text::Rune r = text::DecodeRune(text.substr(i));
    // The test also covers a size of 0, so `i` moves forward on each pass and the loop ends.
    if (r.size <= 1) return false;  // an invalid byte decodes as U+FFFD of size 1
    i += r.size;
  }
  return true;
}

Message ParseMessage(std::string_view line) {
  if (!ValidUtf8(line)) return Refuse(kParseError, "Parse error: the line is not valid UTF-8");
  if (Error err = json::Check(line)) return Refuse(kParseError, "Parse error: " + err.message());
  const char first = FirstByte(line);
  if (first == '[') {
    return Refuse(kInvalidRequest,
                  "Invalid Request: batches are not supported; send one message per line");
  }
  if (first != '{') return Refuse(kInvalidRequest, "Invalid Request: a message is a JSON object");
  Result<std::vector<json::Member>> members = json::DecodeObject(line);
  if (!members) return Refuse(kInvalidRequest, "Invalid Request: " + members.error().message());

  std::string_view version, id, method, params, result, error;
  bool has_id = false, has_method = false, has_result = false, has_error = false;
  for (const json::Member& m : *members) {  // names match exactly; the last one wins
    if (m.name == "jsonrpc") version = m.raw;
    if (m.name == "id") id = m.raw, has_id = true;
    if (m.name == "method") method = m.raw, has_method = true;
    if (m.name == "params") params = m.raw;
    if (m.name == "result") result = m.raw, has_result = true;
    if (m.name == "error") error = m.raw, has_error = true;
  }
  Message msg;
  if (has_id) {
    msg.id = CanonicalId(id);
    // An explicit "id":null ends here too: it is refused, not taken for a notification, which has
    // no "id" member at all.
    if (msg.id.empty()) {
      return Refuse(kInvalidRequest, "Invalid Request: \"id\" must be a string or a number");
    }
  }
  Result<std::string> v = json::DecodeString(version);
  if (version.empty() || !v || *v != "2.0") {
    return Refuse(kInvalidRequest, "Invalid Request: \"jsonrpc\" must be \"2.0\"", msg.id);
  }
  if (!has_method) {
    // A response needs an id and just one of the two members; with both "result" and "error", or
    // neither, it falls through to the refusal.
    if (has_id && has_result != has_error) {
      msg.kind = Message::kResponse;
      msg.reply = std::string(has_result ? result : error);
      msg.failed = has_error;
      return msg;
    }
    return Refuse(kInvalidRequest, "Invalid Request: a request needs a \"method\"", msg.id);
  }
  Result<std::string> name = json::DecodeString(method);
  // Null is tested apart from the decoding, so "method":null is refused whatever DecodeString
  // makes of it.
  if (!name || json::IsNull(method)) {
    return Refuse(kInvalidRequest, "Invalid Request: \"method\" must be a string", msg.id);
  }
  msg.method = std::move(name).value();
  const char p = FirstByte(params);
  // A null "params" counts as absent and leaves msg.params empty.
  if (p != '\0' && !json::IsNull(params)) {
    if (p != '{')
      return Refuse(kInvalidParams, "Invalid params: \"params\" must be an object", msg.id);
    msg.params = std::string(params);
  }
  msg.kind = has_id ? Message::kRequest : Message::kNotification;
  return msg;
}

// `id` and `result` go in unescaped, so a line break inside either would split the message for a
// reader that takes one per line.
std::string ResultLine(std::string_view id, std::string_view result) {
  std::string out = "{\"jsonrpc\":\"2.0\",\"id\":";
  out.append(id).append(",\"result\":").append(result).append("}\n");
  return out;
}

std::string ErrorLine(std::string_view id, int code, std::string_view message) {
  std::string out = "{\"jsonrpc\":\"2.0\",\"id\":";
  out.append(id).append(",\"error\":{\"code\":").append(std::to_string(code));
  out.append(",\"message\":");
  json::AppendString(out, message);
  out.append("}}\n");
  return out;
}

std::string RequestLine(std::string_view id, std::string_view method, std::string_view params) {
  std::string out = "{\"jsonrpc\":\"2.0\"";
  // Without an id the member is left out, which is what makes it a notification: method ping alone
  // gives {"jsonrpc":"2.0","method":"ping"}.
  if (!id.empty()) out.append(",\"id\":").append(id);
  out.append(",\"method\":");
  json::AppendString(out, method);
  if (!params.empty()) out.append(",\"params\":").append(params);
  out.append("}\n");
  return out;
}

}  // namespace brintel::mcp
