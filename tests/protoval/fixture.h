// Small descriptor pools and messages built from text format, for tests.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn::protoval::fixture {

// A pool over the generated one, so test files may import descriptor.proto.
// Record types are cached per Descriptor for the process, so descriptors
// must not be freed while tests run: pools and factories are kept until exit.
class Pool {
 public:
  Pool()
      : pool_(Keep(new google::protobuf::DescriptorPool(google::protobuf::DescriptorPool::generated_pool()))),
        factory_(Keep(new google::protobuf::DynamicMessageFactory(&pool_))) {}

  // Adds a file given as FileDescriptorProto text; null when it does not build.
  const google::protobuf::FileDescriptor* Add(const std::string& fileText) {
    google::protobuf::FileDescriptorProto proto;
    if (!google::protobuf::TextFormat::ParseFromString(fileText, &proto)) return nullptr;
    return pool_.BuildFile(proto);
  }

  // A message of the named type, parsed from text; null on failure.
  std::unique_ptr<google::protobuf::Message> Parse(const std::string& type, const std::string& text) {
    const auto* d = pool_.FindMessageTypeByName(type);
    if (d == nullptr) return nullptr;
    std::unique_ptr<google::protobuf::Message> m(factory_.GetPrototype(d)->New());
    google::protobuf::TextFormat::Parser parser;
    parser.AllowPartialMessage(true);  // required fields may stay unset
    if (!parser.ParseFromString(text, m.get())) return nullptr;
    return m;
  }

 private:
  template <class T>
  static T& Keep(T* p) {
    static std::vector<std::unique_ptr<T>> kept;
    kept.emplace_back(p);
    return *p;
  }

  google::protobuf::DescriptorPool& pool_;
  google::protobuf::DynamicMessageFactory& factory_;
};

// A generated message parsed from text; fails the test on a parse error.
template <typename M>
M ParseText(const std::string& text) {
  M m;
  if (!google::protobuf::TextFormat::ParseFromString(text, &m)) ADD_FAILURE() << "bad text: " << text;
  return m;
}

}  // namespace quarn::protoval::fixture
