// The compiled-in option protos: their extensions are known to the generated
// pool before anything is decoded, so a request that carries them arrives
// with the options already parsed.
#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "google/api/annotations.pb.h"
#include "google/api/client.pb.h"
#include "google/api/field_behavior.pb.h"
#include "google/api/resource.pb.h"
#include "protoc-gen-openapiv2/options/annotations.pb.h"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptorProto;
using google::protobuf::FileDescriptorSet;
using google::protobuf::compiler::CodeGeneratorRequest;

TEST(OptionProtos, ExtensionsKnownToGeneratedPool) {
  struct Case {
    const char* extended;
    int number;
    const char* name;
  };
  const Case cases[] = {
      {"google.protobuf.FileOptions", 1042, "grpc.gateway.protoc_gen_openapiv2.options.openapiv2_swagger"},
      {"google.protobuf.FileOptions", 1053, "google.api.resource_definition"},
      {"google.protobuf.MessageOptions", 1042, "grpc.gateway.protoc_gen_openapiv2.options.openapiv2_schema"},
      {"google.protobuf.MessageOptions", 1053, "google.api.resource"},
      {"google.protobuf.FieldOptions", 1042, "grpc.gateway.protoc_gen_openapiv2.options.openapiv2_field"},
      {"google.protobuf.FieldOptions", 1052, "google.api.field_behavior"},
      {"google.protobuf.FieldOptions", 1055, "google.api.resource_reference"},
      {"google.protobuf.MethodOptions", 1042, "grpc.gateway.protoc_gen_openapiv2.options.openapiv2_operation"},
      {"google.protobuf.MethodOptions", 1051, "google.api.method_signature"},
      {"google.protobuf.MethodOptions", 72295728, "google.api.http"},
      {"google.protobuf.ServiceOptions", 1042, "grpc.gateway.protoc_gen_openapiv2.options.openapiv2_tag"},
      {"google.protobuf.EnumOptions", 1042, "grpc.gateway.protoc_gen_openapiv2.options.openapiv2_enum"},
  };
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  for (const Case& c : cases) {
    const auto* extended = pool->FindMessageTypeByName(c.extended);
    ASSERT_NE(extended, nullptr) << c.extended;
    const auto* ext = pool->FindExtensionByNumber(extended, c.number);
    ASSERT_NE(ext, nullptr) << c.extended << " " << c.number;
    EXPECT_EQ(ext->full_name(), c.name);
  }
}

// Serializes a request whose one method carries google.api.http, built as
// raw bytes so that nothing on the writing side needs the extension.
std::string RawRequestWithHttpRule() {
  // HttpRule { get: "/v1/x" body: "*" }
  std::string rule = std::string("\x12\x05/v1/x", 7) + std::string("\x3a\x01*", 3);
  // MethodOptions: field 72295728, wire type 2 -> key varint (72295728 << 3 | 2).
  std::string opts;
  uint64_t key = (uint64_t{72295728} << 3) | 2;
  while (key >= 0x80) {
    opts += static_cast<char>((key & 0x7f) | 0x80);
    key >>= 7;
  }
  opts += static_cast<char>(key);
  opts += static_cast<char>(rule.size());
  opts += rule;

  google::protobuf::UnknownFieldSet unknown;
  CodeGeneratorRequest req;
  req.add_file_to_generate("a.proto");
  FileDescriptorProto* f = req.add_proto_file();
  f->set_name("a.proto");
  auto* m = f->add_service()->add_method();
  m->set_name("Get");
  EXPECT_TRUE(m->mutable_options()->ParseFromString(opts));
  return req.SerializeAsString();
}

TEST(OptionProtos, DecodedRequestHoldsParsedHttpRule) {
  CodeGeneratorRequest req;
  ASSERT_TRUE(req.ParseFromString(RawRequestWithHttpRule()));
  const auto& options = req.proto_file(0).service(0).method(0).options();
  EXPECT_EQ(options.GetReflection()->GetUnknownFields(options).field_count(), 0);
  ASSERT_TRUE(options.HasExtension(google::api::http));
  const google::api::HttpRule& rule = options.GetExtension(google::api::http);
  EXPECT_EQ(rule.get(), "/v1/x");
  EXPECT_EQ(rule.body(), "*");
}

// protoc's own encoding of a fixture that uses every option family.
TEST(OptionProtos, ProtocEncodedOptionsArriveParsed) {
  std::string out = std::string(QUARN_TEST_TMP) + "/protos_test.pb";
  std::string cmd = "protoc -I " QUARN_PROTO_DIR " -I " QUARN_FIXTURE_DIR " --descriptor_set_out=" + out +
                    " http.proto";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(out, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  FileDescriptorSet set;
  ASSERT_TRUE(set.ParseFromString(bytes.str()));
  ASSERT_EQ(set.file_size(), 1);

  // Re-wrap as a plug-in request and decode that, as the plug-in would.
  CodeGeneratorRequest req;
  req.add_file_to_generate("http.proto");
  *req.add_proto_file() = set.file(0);
  CodeGeneratorRequest decoded;
  ASSERT_TRUE(decoded.ParseFromString(req.SerializeAsString()));
  const FileDescriptorProto& f = decoded.proto_file(0);

  const auto& mopts = f.service(0).method(0).options();
  EXPECT_EQ(mopts.GetReflection()->GetUnknownFields(mopts).field_count(), 0);
  const auto& rule = mopts.GetExtension(google::api::http);
  EXPECT_EQ(rule.get(), "/v1/items/{id}");
  ASSERT_EQ(rule.additional_bindings_size(), 1);
  EXPECT_EQ(rule.additional_bindings(0).post(), "/v1/items:get");
  EXPECT_EQ(rule.additional_bindings(0).body(), "*");
  ASSERT_EQ(mopts.ExtensionSize(google::api::method_signature), 1);
  EXPECT_EQ(mopts.GetExtension(google::api::method_signature, 0), "id");
  namespace oa = grpc::gateway::protoc_gen_openapiv2::options;
  const auto& op = mopts.GetExtension(oa::openapiv2_operation);
  EXPECT_EQ(op.summary(), "Get an item");
  ASSERT_EQ(op.responses().count("200"), 1u);
  EXPECT_EQ(op.responses().at("200").schema().json_schema().ref(), "#/definitions/Item");

  const auto& item = f.message_type(0);
  EXPECT_EQ(item.options().GetExtension(google::api::resource).type(), "example.com/Item");
  ASSERT_EQ(item.field(0).options().ExtensionSize(google::api::field_behavior), 1);
  EXPECT_EQ(item.field(0).options().GetExtension(google::api::field_behavior, 0), google::api::REQUIRED);
  EXPECT_EQ(item.field(1).options().GetExtension(google::api::resource_reference).type(), "example.com/Shelf");
  EXPECT_EQ(f.message_type(1).field(0).options().GetExtension(oa::openapiv2_field).description(), "the id");
}

}  // namespace
