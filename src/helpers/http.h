// The google.api.http and openapiv2_operation method options, read through
// their compiled-in extension descriptions.
#pragma once

#include <google/api/annotations.pb.h>
#include <google/api/http.pb.h>
#include <google/protobuf/descriptor.pb.h>
#include <protoc-gen-openapiv2/options/annotations.pb.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn::helpers {

inline constexpr const char* kNotExtendable = "proto: not an extendable proto.Message";
inline constexpr const char* kMissingExtension = "proto: missing extension";

// Result of an extension lookup: the value (owned by the method's options)
// or the runtime's error text.
template <typename T>
struct Lookup {
  const T* value = nullptr;
  std::string error;
};

Lookup<google::api::HttpRule> LookupHttpRule(const google::protobuf::MethodDescriptorProto& method);
Lookup<grpc::gateway::protoc_gen_openapiv2::options::Operation> LookupOpenapiOperation(
    const google::protobuf::MethodDescriptorProto& method);

// The verb and path of a rule's pattern ("GET" for get, the custom kind as
// written, both empty without a pattern).
struct VerbPath {
  std::string verb;
  std::string path;
  bool has_pattern = false;
};
VerbPath PatternOf(const google::api::HttpRule& rule);

// The binding record handed to templates as `HttpOption`.
struct HttpOption {
  std::string Path;
  std::string Method;
  std::string Body;
  // Absent (a null list for templates) when the rule has no additional
  // bindings.
  bool hasAdditional = false;
  std::vector<HttpOption> Additional;
};

// The rule and its additional bindings (one level), each binding without a
// pattern keeping the verb and path before it.
HttpOption BuildHttpOption(const google::api::HttpRule& rule);

// Paths of the additional bindings that have a pattern, in order.
std::vector<std::string> AdditionalBindingPaths(const google::api::HttpRule& rule);

}  // namespace quarn::helpers
