/*
 * Checks how HTTP rules and OpenAPI options are read from protobuf descriptors. Rules are written
 * in text format, parsed by one shared helper and handed to the code under test, while the lookup
 * cases fill method descriptors directly. The expected verbs, paths and error codes stand in the
 * tests as fixed values.
 */
#include "helpers/http.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

namespace quarn::helpers {
namespace {

using google::api::HttpRule;

HttpRule Rule(const std::string& text) {
  HttpRule r;
  // A function that returns a value cannot use the ASSERT macros, so a bad text only marks the
  // test as failed and the rule is still returned.
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &r)) << text;
  return r;
}

TEST(PatternOf, EveryPatternKind) {
  struct Case {
    std::string rule, verb, path;
  };
  // The two custom rows show that kind is passed on as written, so HEAD and head stay different. A
  // rule with a body but no pattern gives an empty verb and path.
  const Case cases[] = {
      {"get: '/v1/items/{id}'", "GET", "/v1/items/{id}"},
      {"put: '/v1/p'", "PUT", "/v1/p"},
      {"post: '/v1/a'", "POST", "/v1/a"},
      {"delete: '/v1/d'", "DELETE", "/v1/d"},
      {"patch: '/v1/x'", "PATCH", "/v1/x"},
      {"custom { kind: 'HEAD' path: '/v1/ping' }", "HEAD", "/v1/ping"},
      {"custom { kind: 'head' path: '/v1/ping' }", "head", "/v1/ping"},
      {"body: '*'", "", ""},
  };
  for (const auto& c : cases) {
    VerbPath vp = PatternOf(Rule(c.rule));
    EXPECT_EQ(vp.verb, c.verb) << c.rule;
    EXPECT_EQ(vp.path, c.path) << c.rule;
  }
}

TEST(BuildHttpOption, AdditionalBindingsInheritThePattern) {
  HttpRule r = Rule(
      "post: '/v1/a' body: 'b' "
      "additional_bindings { get: '/v1/a/{id}' additional_bindings { put: '/nested' } } "
      "additional_bindings { body: 'x' }");
  HttpOption o = BuildHttpOption(r);
  EXPECT_EQ(o.Method, "POST");
  EXPECT_EQ(o.Path, "/v1/a");
  EXPECT_EQ(o.Body, "b");
  ASSERT_TRUE(o.hasAdditional);
  ASSERT_EQ(o.Additional.size(), 2u);
  const auto& a0 = o.Additional[0];
  const auto& a1 = o.Additional[1];
  EXPECT_EQ(a0.Method, "GET");
  EXPECT_EQ(a0.Path, "/v1/a/{id}");
  EXPECT_EQ(a0.Body, "");
  EXPECT_FALSE(a0.hasAdditional);  // two levels at most
  // The second binding has only a body, so it takes GET and its path from the binding before it,
  // not POST from the outer rule.
  EXPECT_EQ(a1.Method, "GET");
  EXPECT_EQ(a1.Path, "/v1/a/{id}");
  EXPECT_EQ(a1.Body, "x");
  EXPECT_EQ(AdditionalBindingPaths(r), std::vector<std::string>{"/v1/a/{id}"});

  EXPECT_FALSE(BuildHttpOption(Rule("get: '/v1/items'")).hasAdditional);
  EXPECT_TRUE(AdditionalBindingPaths(Rule("get: '/v1/items'")).empty());
  // The first binding without a pattern keeps the rule's own.
  HttpOption first = BuildHttpOption(Rule("delete: '/d' additional_bindings { body: 'q' }"));
  EXPECT_EQ(first.Additional[0].Method, "DELETE");
  EXPECT_EQ(first.Additional[0].Path, "/d");
}

TEST(LookupHttpRule, Outcomes) {
  google::protobuf::MethodDescriptorProto none;
  EXPECT_EQ(LookupHttpRule(none).error, kNotExtendable);
  EXPECT_EQ(LookupOpenapiOperation(none).error, kNotExtendable);

  google::protobuf::MethodDescriptorProto empty;
  // Setting an unrelated option creates the options message without the extension, which must give
  // a different error from having no options.
  empty.mutable_options()->set_deprecated(true);
  EXPECT_EQ(LookupHttpRule(empty).error, kMissingExtension);
  EXPECT_EQ(LookupOpenapiOperation(empty).error, kMissingExtension);

  google::protobuf::MethodDescriptorProto m;
  m.mutable_options()->MutableExtension(google::api::http)->set_get("/v1/x");
  m.mutable_options()
      ->MutableExtension(grpc::gateway::protoc_gen_openapiv2::options::openapiv2_operation)
      ->set_summary("s");
  auto l = LookupHttpRule(m);
  ASSERT_NE(l.value, nullptr);
  EXPECT_EQ(l.value->get(), "/v1/x");
  EXPECT_EQ(LookupOpenapiOperation(m).value->summary(), "s");
}

}  // namespace
}  // namespace quarn::helpers
