// duckdb.help: the self-describing catalogue of the service's methods.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ipc/dispatcher.h"

namespace brintel::app {

// One parameter of a method: its name and description. A description begins
// with the parameter's JSON type, then " (required)" unless it is optional,
// then an em dash and what it takes.
using ParamDoc = std::pair<std::string_view, std::string_view>;

// One row of the catalogue.
struct MethodDoc {
  std::string_view Method;
  std::string_view Kind;
  std::string_view Summary;
  std::vector<ParamDoc> Params;  // written only when not empty, keys ascending
  std::string_view Duration;
  std::string_view Roundtrip;  // written only when not empty
};

// Every method of the catalogue, the DuckDB methods in table order and then
// duckdb.help.
const std::vector<MethodDoc>& HelpMethods();

// The manifest's "app_version", or "unknown" when there is no manifest, it
// cannot be read or decoded, or the member is absent, empty or not a string.
std::string readAppVersion(const std::string& manifest_path);

// The catalogue as compact JSON, for the given app version.
std::string EncodeHelpDoc(const std::string& version);

// A handler that ignores its request and answers the catalogue, encoded once.
ipc::Handler helpHandler(const std::string& version);

}  // namespace brintel::app
