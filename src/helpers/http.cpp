/*
 * Reads a method's HTTP and OpenAPI annotations and flattens an HTTP rule into plain records. Both
 * lookups share one template, whose result points into the method's own options, so the method
 * must stay alive and unchanged while it is used. The option record and the path list both take
 * verb and path from PatternOf.
 */
#include "helpers/http.h"

namespace quarn::helpers {

namespace {

// A method without options gives kNotExtendable, one whose options lack this extension gives
// kMissingExtension; value stays null in both cases.
template <typename T, typename Id>
Lookup<T> LookupExtension(const google::protobuf::MethodDescriptorProto& method, const Id& id) {
  Lookup<T> out;
  if (!method.has_options()) {
    out.error = kNotExtendable;
    return out;
  }
  const auto& options = method.options();
  if (!options.HasExtension(id)) {
    out.error = kMissingExtension;
    return out;
  }
  out.value = &options.GetExtension(id);
  return out;
}

}  // namespace

Lookup<google::api::HttpRule> LookupHttpRule(const google::protobuf::MethodDescriptorProto& method) {
  return LookupExtension<google::api::HttpRule>(method, google::api::http);
}

Lookup<grpc::gateway::protoc_gen_openapiv2::options::Operation> LookupOpenapiOperation(
    const google::protobuf::MethodDescriptorProto& method) {
  return LookupExtension<grpc::gateway::protoc_gen_openapiv2::options::Operation>(
      method, grpc::gateway::protoc_gen_openapiv2::options::openapiv2_operation);
}

VerbPath PatternOf(const google::api::HttpRule& rule) {
  using R = google::api::HttpRule;
  switch (rule.pattern_case()) {
    case R::kGet:
      return {"GET", rule.get(), true};
    case R::kPut:
      return {"PUT", rule.put(), true};
    case R::kPost:
      return {"POST", rule.post(), true};
    case R::kDelete:
      return {"DELETE", rule.delete_(), true};
    case R::kPatch:
      return {"PATCH", rule.patch(), true};
    case R::kCustom:
      return {rule.custom().kind(), rule.custom().path(), true};
    case R::PATTERN_NOT_SET:
      break;
  }
  return {};
}

// GET /a with the bindings POST /b and then a patternless one with body "*" gives GET /a holding
// POST /b twice, the second with body "*". The body is not carried over.
HttpOption BuildHttpOption(const google::api::HttpRule& rule) {
  HttpOption top;
  VerbPath current = PatternOf(rule);
  top.Method = current.verb;
  top.Path = current.path;
  top.Body = rule.body();
  for (const auto& binding : rule.additional_bindings()) {
    // A binding without a pattern keeps the verb and path before it.
    VerbPath own = PatternOf(binding);
    if (own.has_pattern) current = own;
    HttpOption entry;
    entry.Method = current.verb;
    entry.Path = current.path;
    entry.Body = binding.body();
    top.hasAdditional = true;
    top.Additional.push_back(std::move(entry));
  }
  return top;
}

// Patternless bindings are skipped here, not filled in, so this list can be shorter than
// Additional.
std::vector<std::string> AdditionalBindingPaths(const google::api::HttpRule& rule) {
  std::vector<std::string> out;
  for (const auto& binding : rule.additional_bindings()) {
    VerbPath vp = PatternOf(binding);
    if (vp.has_pattern) out.push_back(vp.path);
  }
  return out;
}

}  // namespace quarn::helpers
