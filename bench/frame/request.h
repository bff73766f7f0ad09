// The benchmark request: `files` proto files, each with messages, an enum
// and source locations, and no service.
#pragma once

#include <google/protobuf/compiler/plugin.pb.h>
#include <unistd.h>

#include <string>

namespace quarn::bench {

// Builds everything from the loop index, so the same count gives the same content on each call.
// Fifty files share a directory and a package: file 120 becomes pkg2/file120.proto in package
// bench.pkg2.v1. A count of zero or less gives a request that holds just the parameter.
inline google::protobuf::compiler::CodeGeneratorRequest FrameRequest(int files) {
  using namespace google::protobuf;
  compiler::CodeGeneratorRequest req;
  req.set_parameter("components=quarn|grpc,paths=source_relative");
  for (int i = 0; i < files; i++) {
    std::string name = "pkg" + std::to_string(i / 50) + "/file" + std::to_string(i) + ".proto";
    req.add_file_to_generate(name);
    FileDescriptorProto* f = req.add_proto_file();
    f->set_name(name);
    f->set_package("bench.pkg" + std::to_string(i / 50) + ".v1");
    f->set_syntax("proto3");
    f->mutable_options()->set_go_package("example.com/bench/pkg" + std::to_string(i / 50) + ";pkg");
    EnumDescriptorProto* e = f->add_enum_type();
    e->set_name("State" + std::to_string(i));
    for (int v = 0; v < 4; v++) {
      auto* ev = e->add_value();
      // Enum values are scoped to the package, not to the enum, so the file number keeps them
      // distinct among the fifty files of a package. Value 0 comes first, as proto3 requires.
      ev->set_name("STATE" + std::to_string(i) + "_VALUE_" + std::to_string(v));
      ev->set_number(v);
    }
    for (int m = 0; m < 8; m++) {
      DescriptorProto* msg = f->add_message_type();
      msg->set_name("Message" + std::to_string(m));
      for (int k = 0; k < 8; k++) {
        FieldDescriptorProto* fd = msg->add_field();
        fd->set_name("field_" + std::to_string(k));
        fd->set_json_name("field" + std::to_string(k));
        fd->set_number(k + 1);
        // The two remainders combine: field_3 is a repeated string, field_7 a repeated int64,
        // field_0 and field_6 plain strings, the rest plain int64.
        fd->set_label(k % 4 == 3 ? FieldDescriptorProto::LABEL_REPEATED : FieldDescriptorProto::LABEL_OPTIONAL);
        fd->set_type(k % 3 == 0 ? FieldDescriptorProto::TYPE_STRING : FieldDescriptorProto::TYPE_INT64);
      }
    }
    SourceCodeInfo* info = f->mutable_source_code_info();
    for (int m = 0; m < 8; m++) {
      auto* loc = info->add_location();
      // Path {4, m} names message m of the file, 4 being the field number of message_type. The
      // span is start line, start column, end line, end column, counted from zero: 5, 0, 14, 1 for
      // m = 2.
      loc->add_path(4);
      loc->add_path(m);
      for (int s : {m + 3, 0, m + 12, 1}) loc->add_span(s);
      loc->set_leading_comments(" Message" + std::to_string(m) + " carries eight fields of the benchmark.\n");
    }
  }
  return req;
}

// Gives every file of `req` one service of four methods (unary, server-,
// client- and bidirectional streaming); `addRule(options, methodName)` is
// called for the first two, to bind them to HTTP rules or not.
template <typename AddHttpRule>
void AddGreeterServices(google::protobuf::compiler::CodeGeneratorRequest& req, AddHttpRule addRule) {
  for (auto& f : *req.mutable_proto_file()) {
    auto* s = f.add_service();
    s->set_name("GreeterService");
    std::string pkg = "." + f.package() + ".";
    const char* names[] = {"SayHello", "ListHellos", "Upload", "Chat"};
    for (int m = 0; m < 4; m++) {
      auto* md = s->add_method();
      md->set_name(names[m]);
      // Inputs are Message0 to Message3 and outputs Message4 to Message7, so the file must already
      // have its package and eight messages, as FrameRequest leaves it.
      md->set_input_type(pkg + "Message" + std::to_string(m));
      md->set_output_type(pkg + "Message" + std::to_string(m + 4));
      if (m == 1 || m == 3) md->set_server_streaming(true);
      if (m >= 2) md->set_client_streaming(true);
      if (m < 2) addRule(*md->mutable_options(), std::string(names[m]));
    }
  }
}

// Writes a request to standard output; false when the write fails.
inline bool WriteRequest(const google::protobuf::compiler::CodeGeneratorRequest& req) {
  std::string bytes = req.SerializeAsString();
  size_t done = 0;
  while (done < bytes.size()) {
    // A pipe may accept part of the bytes, so each round resumes at `done`. On failure, what was
    // already written stays written.
    ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace quarn::bench
