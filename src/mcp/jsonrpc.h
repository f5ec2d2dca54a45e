// JSON-RPC 2.0 messages as MCP's transports carry them: one UTF-8 JSON
// object per line on stdio, per body or event over HTTP. Reading sorts a
// message into a request, a notification or a response, or refuses it with
// the error the protocol names; writing builds the lines sent.
#pragma once

#include <string>
#include <string_view>

namespace brintel::mcp {

// The protocol's error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;

struct Message {
  enum Kind { kRequest, kNotification, kResponse, kRefused } kind = kRefused;
  // The id as compact JSON (a string re-encoded, so that two spellings of one
  // text are one id); "null" when the message has none or it is unusable.
  std::string id = "null";
  std::string method;
  std::string params;  // the raw "params" value; empty when absent or null
  // kResponse: the raw "result", or the raw "error" object when `failed`.
  std::string reply;
  bool failed = false;
  // kRefused: the error to answer with (under `id`).
  int code = 0;
  std::string error;
};

// Sorts one line (without its line break). A line that is not UTF-8 or not
// JSON is a parse error; a batch array, a value that is not an object, a
// wrong "jsonrpc", an id that is neither a string nor a number, a "method"
// that is not a string, or an object that is neither a request, a
// notification nor a response is an invalid request; "params" that is not
// an object is invalid params.
Message ParseMessage(std::string_view line);

// An id as Message holds it (compact JSON, a string re-encoded), or empty
// when `raw` is neither a string nor a number.
std::string CanonicalId(std::string_view raw);

// The answer lines, each ending in a line break. `result` and `id` are JSON
// text.
std::string ResultLine(std::string_view id, std::string_view result);
std::string ErrorLine(std::string_view id, int code, std::string_view message);
// A request or notification (`id` empty) of the server's; `params` is JSON
// text or empty.
std::string RequestLine(std::string_view id, std::string_view method, std::string_view params);

// True when `text` is well-formed UTF-8.
bool ValidUtf8(std::string_view text);

}  // namespace brintel::mcp
