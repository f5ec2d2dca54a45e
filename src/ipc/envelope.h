// Envelope: the one message record exchanged with the host daemon, and its
// JSON form. Every frame carries exactly one envelope.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace brintel::ipc {

using json::RawJson;

// "req" from the daemon; "reply" and "err" from the service.
using EnvelopeType = std::string;
inline constexpr std::string_view kTypeRequest = "req";
inline constexpr std::string_view kTypeReply = "reply";
inline constexpr std::string_view kTypeError = "err";

struct Envelope {
  EnvelopeType Type;
  std::string ReqID;
  std::string Method;
  std::string AppID;
  int64_t ManifestVersion = 0;
  RawJson Payload;  // empty: no payload
  std::string Error;
  // Payload is known to be compact JSON with the protocol's escaping, so it
  // is encoded as it is (a payload made by the service itself, never one read).
  bool PayloadCompact = false;
};

// Appends the compact JSON body of `env`: members in field order, "type" and
// "req_id" always, the others only when set. Fails when the payload is not
// one valid JSON value; nothing is appended then. A payload marked compact is
// appended unchecked.
brintel::Error EncodeEnvelope(const Envelope& env, std::string& out);

// Decodes a frame body: any JSON object (or null), member names matched
// exactly first and then ignoring case, the last duplicate winning.
Result<Envelope> DecodeEnvelope(std::string_view body);

}  // namespace brintel::ipc
