// The registry benchmark's request: the frame's files grown to ten
// messages each, with one service of four HTTP-bound methods per file.
#pragma once

#include <google/api/annotations.pb.h>
#include <google/protobuf/compiler/plugin.pb.h>

#include <string>

#include "bench/frame/request.h"

namespace quarn::bench {

// Extends FrameRequest's files in place and replaces the parameter string, even with an empty one.
// The added messages get no source locations; those cover Message0 to Message7.
inline google::protobuf::compiler::CodeGeneratorRequest RegistryRequest(int files, const std::string& parameter) {
  using namespace google::protobuf;
  compiler::CodeGeneratorRequest req = FrameRequest(files);
  req.set_parameter(parameter);
  for (auto& f : *req.mutable_proto_file()) {
    // The copy still bears the name Message0 or Message1, so the next loop renames it. Growing the
    // repeated field moves pointers, not messages, so the reference being copied from stays valid.
    for (int m = 8; m < 10; m++) *f.add_message_type() = f.message_type(m - 8);
    for (int m = 8; m < 10; m++) f.mutable_message_type(m)->set_name("Message" + std::to_string(m));
    auto* s = f.add_service();
    s->set_name("ItemService");
    std::string pkg = "." + f.package() + ".";
    struct Rule {
      const char* name;
      const char* verb;
      const char* path;
      const char* body;
      const char* responseBody;
    };
    // field_0 is a string, field_1 an int64 and field_3 repeated.
    const Rule rules[] = {
        {"GetItem", "get", "/v1/items/{field_0}", "", ""},
        {"CreateItem", "post", "/v1/shelves/{field_0=shelves/*}/items", "*", "field_1"},
        {"UpdateItem", "patch", "/v1/items/{field_0}/n/{field_1}", "field_2", ""},
        {"DeleteItem", "delete", "/v1/{field_0=items/**}:purge", "", ""},
    };
    for (int m = 0; m < 4; m++) {
      auto* md = s->add_method();
      md->set_name(rules[m].name);
      md->set_input_type(pkg + "Message" + std::to_string(m));
      // Outputs run from Message5 to Message8, so the service relies on the messages added above.
      md->set_output_type(pkg + "Message" + std::to_string(m + 5));
      google::api::HttpRule* rule = md->mutable_options()->MutableExtension(google::api::http);
      std::string verb = rules[m].verb;
      // The verbs are members of one oneof, so a rule holds a single path pattern; exactly one of
      // these four tests matches for each table row.
      if (verb == "get") rule->set_get(rules[m].path);
      if (verb == "post") rule->set_post(rules[m].path);
      if (verb == "patch") rule->set_patch(rules[m].path);
      if (verb == "delete") rule->set_delete_(rules[m].path);
      rule->set_body(rules[m].body);
      rule->set_response_body(rules[m].responseBody);
      // GetItem gets a second path, which makes five bindings for the four methods of a file.
      if (m == 0) rule->add_additional_bindings()->set_get("/v1/items:byName/{field_0}");
    }
  }
  return req;
}

}  // namespace quarn::bench
