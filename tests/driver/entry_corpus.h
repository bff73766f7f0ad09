// proto_file entries for the wire checker's tests: real files compiled with
// their source info, files with every descriptor field filled at random,
// and mutations of their bytes at any depth.
#pragma once

#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace quarn::driver::testing {

using google::protobuf::FileDescriptorProto;
using google::protobuf::Message;

// Every .proto file under the option protos, the end-to-end fixtures and
// the examples, and descriptor.proto itself, compiled with source info and
// JSON names as protoc hands them to a plug-in (files that do not compile
// are left out).
inline std::vector<FileDescriptorProto> RealFiles(const std::string& root) {
  namespace fs = std::filesystem;
  struct Quiet : google::protobuf::compiler::MultiFileErrorCollector {
    void AddError(const std::string&, int, int, const std::string&) override {}
  } quiet;
  std::vector<FileDescriptorProto> out;
  auto compile = [&](const std::vector<std::string>& roots, const std::vector<std::string>& names) {
    google::protobuf::compiler::DiskSourceTree tree;
    for (const std::string& r : roots) tree.MapPath("", r);
    tree.MapPath("", "/usr/include");
    google::protobuf::compiler::Importer importer(&tree, &quiet);
    for (const std::string& name : names) {
      const google::protobuf::FileDescriptor* file = importer.Import(name);
      if (file == nullptr) continue;
      FileDescriptorProto& proto = out.emplace_back();
      file->CopyTo(&proto);
      file->CopySourceCodeInfoTo(&proto);
      file->CopyJsonNameTo(&proto);
    }
  };
  auto under = [&](const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.path().extension() == ".proto") names.push_back(fs::relative(e.path(), dir).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  compile({root + "/proto"}, under(root + "/proto"));
  compile({root + "/proto"}, {"google/protobuf/descriptor.proto"});
  compile({root + "/proto", root + "/tests/e2e/fixtures"}, under(root + "/tests/e2e/fixtures"));
  compile({root + "/proto", root + "/examples/greeter"}, under(root + "/examples/greeter"));
  return out;
}

// Fills `m` at random: every field (or none of it), repeated ones 0-3
// times, strings sometimes not UTF-8, messages down to `depth` levels, and
// the extensions this binary registers for options messages (their proto3
// strings too). `required` is the chance that a required field is set.
inline void FillRandomly(Message& m, std::mt19937& rng, int depth, double required = 0.95) {
  using google::protobuf::FieldDescriptor;
  const google::protobuf::Reflection* r = m.GetReflection();
  const google::protobuf::Descriptor* d = m.GetDescriptor();
  std::vector<const FieldDescriptor*> fields;
  for (int i = 0; i < d->field_count(); i++) fields.push_back(d->field(i));
  if (d->extension_range_count() > 0 && rng() % 4 == 0) {
    std::vector<const FieldDescriptor*> ext;
    google::protobuf::DescriptorPool::generated_pool()->FindAllExtensions(d, &ext);
    for (const FieldDescriptor* e : ext)
      if (rng() % 3 == 0) fields.push_back(e);
  }
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  static const char* const kStrings[] = {
      "", "a", "Name", "pkg.v1", ".pkg.v1.Message", "\xff\xfe", "caf\xc3\xa9", "example.com/pkg;pkg", "x\0y"};
  for (const FieldDescriptor* f : fields) {
    if (f->is_required() ? !chance(required) : chance(0.4)) continue;
    int count = f->is_repeated() ? static_cast<int>(rng() % 4) : 1;
    for (int k = 0; k < count; k++) {
      switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_MESSAGE: {
          if (depth <= 0) break;
          Message* sub = f->is_repeated() ? r->AddMessage(&m, f) : r->MutableMessage(&m, f);
          FillRandomly(*sub, rng, depth - 1, required);
          break;
        }
        case FieldDescriptor::CPPTYPE_STRING: {
          std::string s = kStrings[rng() % std::size(kStrings)];
          if (rng() % 5 == 0) s.assign(rng() % 300, static_cast<char>('a' + rng() % 26));
          f->is_repeated() ? r->AddString(&m, f, s) : r->SetString(&m, f, s);
          break;
        }
#define QUARN_FILL(CPP, TYPE, VALUE)                                            \
  case FieldDescriptor::CPPTYPE_##CPP:                                          \
    f->is_repeated() ? r->Add##TYPE(&m, f, VALUE) : r->Set##TYPE(&m, f, VALUE); \
    break;
          QUARN_FILL(INT32, Int32,
                     static_cast<int32_t>(rng() % 3 == 0 ? -static_cast<int32_t>(rng() % 5) : rng() % 300))
          QUARN_FILL(INT64, Int64, static_cast<int64_t>(rng()) - (1ll << 31))
          QUARN_FILL(UINT32, UInt32, static_cast<uint32_t>(rng()))
          QUARN_FILL(UINT64, UInt64, (static_cast<uint64_t>(rng()) << 32) | rng())
          QUARN_FILL(DOUBLE, Double, static_cast<double>(rng()) / 7)
          QUARN_FILL(FLOAT, Float, static_cast<float>(rng() % 1000) / 7)
          QUARN_FILL(BOOL, Bool, rng() % 2 == 0)
          QUARN_FILL(ENUM, Enum, f->enum_type()->value(static_cast<int>(rng() % f->enum_type()->value_count())))
#undef QUARN_FILL
      }
    }
  }
}

// A file with every kind of descriptor content: messages three deep (some
// fields proto3 optional), enums, services, extensions, options, reserved
// ranges, source info and uninterpreted options.
inline FileDescriptorProto RandomFile(std::mt19937& rng, double required = 0.95) {
  FileDescriptorProto f;
  FillRandomly(f, rng, 6, required);
  return f;
}

// Wire bytes that a mutation inserts: a field with any number and wire
// type (the numbers the message knows often, with another wire type), its
// payload well formed or not; groups matched or not; tags and varints
// longer than needed; packed runs cut inside a varint; a zero tag.
inline std::string Snippet(std::mt19937& rng, const google::protobuf::Descriptor* d) {
  auto varint = [](uint64_t v) {
    std::string s;
    while (v >= 0x80) {
      s += static_cast<char>((v & 0x7f) | 0x80);
      v >>= 7;
    }
    return s + static_cast<char>(v);
  };
  // A varint of n bytes (1-11) whose last byte is `last`.
  auto longVarint = [](int n, uint8_t last) {
    std::string s(static_cast<size_t>(n - 1), '\x80');
    return s + static_cast<char>(last);
  };
  uint32_t number;
  switch (rng() % 6) {
    case 0:
      number = static_cast<uint32_t>(rng() % 20);
      break;
    case 1:
      number = rng() % 2 == 0 ? 999 : 1000 + rng() % 100;
      break;
    case 2:
      number = 72295728;
      break;  // google.api.http
    default:
      number = d != nullptr && d->field_count() > 0
                   ? static_cast<uint32_t>(d->field(static_cast<int>(rng() % d->field_count()))->number())
                   : 1;
  }
  uint32_t wire = rng() % 8;
  if (rng() % 3 == 0) wire = rng() % 2 == 0 ? 0 : 2;
  std::string tag = varint(uint64_t{number} << 3 | wire);
  if (rng() % 12 == 0) {  // a tag one byte longer than needed
    tag.back() = static_cast<char>(tag.back() | 0x80);
    tag += '\0';
  }
  switch (rng() % 10) {
    case 0:
      return std::string(1, '\0');
    case 1:
      return longVarint(static_cast<int>(1 + rng() % 11), static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % 3));
    default:
      break;
  }
  switch (wire) {
    case 0: {
      int n = static_cast<int>(1 + rng() % 11);
      const uint8_t lasts[] = {0, 1, 2, 0x7f, static_cast<uint8_t>(rng() % 0x80)};
      return tag + (rng() % 2 == 0 ? varint(rng() % 3 == 0 ? rng() : rng() % 3) : longVarint(n, lasts[rng() % 5]));
    }
    case 1:
      return tag + std::string(rng() % 4 == 0 ? rng() % 8 : 8, 'x');
    case 5:
      return tag + std::string(rng() % 4 == 0 ? rng() % 4 : 4, 'y');
    case 2: {
      std::string payload;
      switch (rng() % 4) {
        case 0:
          payload = "\xff\xfe";
          break;
        case 1:  // a packed run, maybe cut inside a varint
          for (int k = static_cast<int>(rng() % 4); k >= 0; k--) payload += varint(rng() % 2 == 0 ? 5 : rng());
          if (rng() % 2 == 0) payload += '\x80';
          break;
        case 2:
          payload = Snippet(rng, nullptr);
          break;
        default:
          payload = std::string(rng() % 6, 'z');
      }
      size_t size = payload.size();
      if (rng() % 6 == 0) size += 1 + rng() % 3;
      std::string len = varint(size);
      if (rng() % 10 == 0) len = longVarint(static_cast<int>(2 + rng() % 5), static_cast<uint8_t>(size & 0x7f));
      return tag + len + payload;
    }
    case 3: {  // a group, its end tag matching or not, or missing
      std::string inner = rng() % 2 == 0 ? "" : Snippet(rng, nullptr);
      uint32_t end = rng() % 3 == 0 ? number + 1 : number;
      return tag + inner + (rng() % 5 == 0 ? "" : varint(uint64_t{end} << 3 | 4));
    }
    default:
      return tag + std::string(rng() % 3, 'w');
  }
}

// One mutation of serialized bytes: a snippet inserted anywhere, a cut, a
// byte changed, a region repeated.
inline std::string MutateBytes(std::string s, std::mt19937& rng, const google::protobuf::Descriptor* d) {
  size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
  switch (rng() % 6) {
    case 0:
    case 1:
      return s.insert(rng() % 2 == 0 ? s.size() : at, Snippet(rng, d));
    case 2:
      return s.substr(0, at);
    case 3:
      if (!s.empty()) s[rng() % s.size()] = static_cast<char>(rng());
      return s;
    case 4:
      if (!s.empty()) s[rng() % s.size()] ^= static_cast<char>(1 << (rng() % 8));
      return s;
    default: {
      size_t from = s.empty() ? 0 : rng() % s.size();
      return s.insert(at, s.substr(from, rng() % 16));
    }
  }
}

// Serializes `file` with one of its messages, at any depth, replaced by a
// mutation of its bytes (carried in its parent's unknown fields under the
// same field number), or the whole entry mutated.
inline std::string MutateEntry(FileDescriptorProto file, std::mt19937& rng) {
  using google::protobuf::FieldDescriptor;
  struct Place {
    Message* parent;
    const FieldDescriptor* field;
    int index;
  };
  std::vector<Place> places;
  std::function<void(Message&)> collect = [&](Message& m) {
    const google::protobuf::Reflection* r = m.GetReflection();
    std::vector<const FieldDescriptor*> set;
    r->ListFields(m, &set);
    for (const FieldDescriptor* f : set) {
      if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
      if (f->is_repeated()) {
        for (int i = 0; i < r->FieldSize(m, f); i++) {
          places.push_back({&m, f, i});
          collect(*r->MutableRepeatedMessage(&m, f, i));
        }
      } else {
        places.push_back({&m, f, -1});
        collect(*r->MutableMessage(&m, f));
      }
    }
  };
  google::protobuf::LogSilencer quiet;
  collect(file);
  if (places.empty() || rng() % 4 == 0) {
    return MutateBytes(file.SerializePartialAsString(), rng, FileDescriptorProto::descriptor());
  }
  const Place& p = places[rng() % places.size()];
  const google::protobuf::Reflection* r = p.parent->GetReflection();
  const Message& child = p.index < 0 ? r->GetMessage(*p.parent, p.field)
                                     : r->GetRepeatedMessage(*p.parent, p.field, p.index);
  std::string bytes = MutateBytes(child.SerializePartialAsString(), rng, child.GetDescriptor());
  // Every other place may point into the child: it is removed last.
  if (p.index < 0) {
    r->ClearField(p.parent, p.field);
  } else {
    r->SwapElements(p.parent, p.field, p.index, r->FieldSize(*p.parent, p.field) - 1);
    r->RemoveLast(p.parent, p.field);
  }
  r->MutableUnknownFields(p.parent)->AddLengthDelimited(p.field->number(), bytes);
  return file.SerializePartialAsString();
}

}  // namespace quarn::driver::testing
