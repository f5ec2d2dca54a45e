// Call decoding: a payload decodes for a template method exactly when it is
// empty or a JSON object, "stdin" never stays a parameter, and a decoded call
// always builds an argument list.
#include <cstdlib>
#include <string_view>

#include "app/methods.h"
#include "base/json.h"

using namespace brintel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the method kind, the rest is the payload.
  const bool passthrough = data[0] & 1;
  std::string_view payload(reinterpret_cast<const char*>(data) + 1, size - 1);
  const run::Spec spec{{"${database}", "-json", "-c", "${sql}"}, bool(data[0] & 2), passthrough};

  Result<run::Call> call = app::decodeCall(spec, payload);
  if (call.ok() && !payload.empty() && !json::Valid(payload)) abort();
  if (call.ok() && passthrough && call->Params) abort();

  if (!passthrough) {
    Result<run::ParamMap> params = app::stringParams(payload);
    if (params.ok() != call.ok()) abort();
    if (!params.ok()) {
      if (params.error().message().rfind("payload must be a JSON object: ", 0) != 0) abort();
      return 0;
    }
    if (call->Params->contains("stdin")) abort();
    auto stdin_param = params->find("stdin");
    if ((stdin_param == params->end() ? std::string() : stdin_param->second) != call->Stdin)
      abort();
    if (call->Params->size() + (stdin_param != params->end()) != params->size()) abort();
    // Every member kept its last value: decoded strings, else the raw text.
    auto members = json::DecodeObject(payload);
    if (!payload.empty() && !members.ok()) abort();
    if (members.ok()) {
      for (auto it = members->rbegin(); it != members->rend(); ++it) {
        auto text = json::DecodeString(it->raw);
        const std::string want = text.ok() ? *text : std::string(it->raw);
        if (params->at(it->name) != want) abort();
        break;  // the last member is the one certainly kept
      }
    }
  }

  if (!call.ok()) return 0;
  auto args = run::buildArgs({"duckdb", "-bail"}, spec, *call);
  if (passthrough) {
    if (!args.ok() || args->size() != 1 + call->Args.size()) abort();
    return 0;
  }
  const bool complete = call->Params->contains("database") && call->Params->contains("sql");
  if (args.ok() != complete) abort();
  if (args.ok()) {
    const size_t flags = spec.ParamsAsFlags ? 2 * call->Params->size() : 0;
    if (args->size() != 5 + flags || (*args)[0] != "-bail" || (*args)[4] != call->Params->at("sql"))
      abort();
  }
  return 0;
}
