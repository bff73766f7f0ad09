// The files to render kept in outline: decoded whole again from their bytes
// as the decoder checked them, outlines that give the Go package index the
// whole files give, and the dispatch handing renderers the whole files.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "driver/run.h"
#include "fake_renderer.h"
#include "google/api/annotations.pb.h"
#include "helpers/gonames.h"

namespace {

using quarn::driver::CodeGeneratorRequest;
using quarn::driver::DecodeRequest;
using quarn::driver::FileDescriptorProto;
using quarn::driver::RunFileNeed;
using quarn::driver::WholeFiles;
using quarn::driver::testing::MakeRequest;
namespace pb = google::protobuf;

// dep.proto (imported, another Go package), a.proto (one service, an enum,
// nested messages, a proto3 optional field) and b.proto (two services with
// a streaming method, one named as another's base) of one Go package, with
// source info.
CodeGeneratorRequest Request(const std::string& parameter) {
  // MakeRequest sets just the names, services and parameter; the loop below fills in the rest. The
  // order here fixes the indexes the tests rely on: dep.proto 0, a.proto 1, b.proto 2.
  CodeGeneratorRequest req = MakeRequest({"dep.proto:", "a.proto:S", "b.proto:T,TService"}, {"a.proto", "b.proto"},
                                         parameter);
  // Position of the file in proto_file, used to keep names apart within the Go package that
  // a.proto and b.proto share: Msg1 and Kind1 against Msg2 and Kind2.
  int n = 0;
  for (FileDescriptorProto& f : *req.mutable_proto_file()) {
    const bool dep = f.name() == "dep.proto";
    f.set_package(dep ? "dep.v1" : "pkg.v1");
    f.set_syntax("proto3");
    f.mutable_options()->set_go_package(dep ? "example.com/dep/v1;depv1" : "example.com/pkg/v1;pkgv1");
    if (!dep) f.add_dependency("dep.proto");
    auto* m = f.add_message_type();
    m->set_name(dep ? "Shared" : "Msg" + std::to_string(n));
    // A plain field of a top-level message: the outline drops it, so a field count of 0 or 1 tells
    // an outline from a whole file.
    auto* field = m->add_field();
    field->set_name("id");
    field->set_number(1);
    field->set_type(pb::FieldDescriptorProto::TYPE_STRING);
    auto* nested = m->add_nested_type();
    nested->set_name("Inner");
    auto* opt = nested->add_field();
    opt->set_name("maybe");
    opt->set_number(1);
    opt->set_type(pb::FieldDescriptorProto::TYPE_INT32);
    // A proto3 optional field belongs to a synthetic oneof of its own, hence the index 0 and the
    // _maybe declaration below. Unlike id, it must still be there in the outline.
    opt->set_proto3_optional(true);
    opt->set_oneof_index(0);
    nested->add_oneof_decl()->set_name("_maybe");
    if (!dep) {  // (the outline of a file not rendered has no enums)
      auto* e = f.add_enum_type();
      e->set_name("Kind" + std::to_string(n));
      e->add_value()->set_name("KIND_UNSPECIFIED");
    }
    auto* loc = f.mutable_source_code_info()->add_location();
    // The path 4, 0 means the first entry of message_type, which is field 4 of
    // FileDescriptorProto, so the comment belongs to the message added above.
    loc->add_path(4);
    loc->add_path(0);
    loc->add_span(1);
    loc->set_leading_comments(" the message\n");
    // dep.proto was given no services, so the loop does nothing for it. The others get one unary
    // and one streaming method per service, with types from both packages.
    for (auto& s : *f.mutable_service()) {
      auto* get = s.add_method();
      get->set_name("Get");
      get->set_input_type(".pkg.v1.Msg" + std::to_string(n));
      get->set_output_type(".dep.v1.Shared");
      // An extension inside the method options; the byte comparisons of services and files below
      // would show its loss.
      get->mutable_options()->MutableExtension(google::api::http)->set_get("/v1/{id}");
      auto* watch = s.add_method();
      watch->set_name("Watch");
      watch->set_input_type(".dep.v1.Shared");
      watch->set_output_type(".dep.v1.Shared.Inner");
      // Streaming makes the index reserve a stream name for the method, such as T_WatchStream for
      // service T.
      watch->set_server_streaming(true);
    }
    n++;
  }
  return req;
}

// Outside single-package mode the files to render are outlined and their
// sources give them whole, as the plain decoder does; single-package mode
// keeps every file whole.
TEST(Outline, FilesToRenderDecodeWholeAgain) {
  const struct {
    const char* what;
    std::string parameter;
    std::vector<std::string> outlined;
  } cases[] = {
      {"per service", "", {"a.proto", "b.proto"}},
      {"all", "all=true", {"a.proto", "b.proto"}},
      {"file-mode", "file-mode=true", {"a.proto", "b.proto"}},
      {"single-package mode", "single-package-mode=true", {}},
  };
  // Each case decodes the same bytes twice, plainly into full and with outlines into lazy, then
  // compares the two file by file at equal indexes.
  for (const auto& c : cases) {
    const std::string bytes = Request(c.parameter).SerializeAsString();
    CodeGeneratorRequest full, lazy;
    ASSERT_FALSE(DecodeRequest(bytes, full).has_value()) << c.what;
    std::optional<quarn::driver::ParsedParameters> parsed;
    WholeFiles whole;
    // Decides from the parameter text alone. It is false just for the last case, which therefore
    // expects no outlined file.
    auto outline = [](const CodeGeneratorRequest& head) {
      return head.parameter().find("single-package-mode") == std::string::npos;
    };
    ASSERT_FALSE(DecodeRequest(bytes, lazy, RunFileNeed(parsed), outline, whole).has_value()) << c.what;
    ASSERT_EQ(lazy.proto_file_size(), full.proto_file_size()) << c.what;
    std::vector<std::string> outlined;
    for (int i = 0; i < lazy.proto_file_size(); i++) {
      const FileDescriptorProto& f = full.proto_file(i);
      const FileDescriptorProto& l = lazy.proto_file(i);
      // dep.proto takes this branch in every case, since it is not to be rendered; in
      // single-package mode a.proto and b.proto take it too. Such a file must have no source.
      if (!whole.Outlined(i)) {
        EXPECT_FALSE(whole.Source(i)) << c.what;
        // Leaves out dep.proto, the one file without services, so the whole-file comparison here
        // covers a.proto and b.proto in single-package mode.
        if (f.service_size() > 0) {
          EXPECT_EQ(l.SerializeAsString(), f.SerializeAsString()) << c.what;
        }
        continue;
      }
      outlined.push_back(l.name());
      EXPECT_FALSE(l.has_source_code_info()) << c.what;
      EXPECT_EQ(l.message_type(0).field_size(), 0) << c.what;
      EXPECT_EQ(l.message_type(0).nested_type(0).field_size(), 1) << c.what;  // proto3 optional
      // Stops before the loop indexes a service that the outline lacks. Services stay complete in
      // an outline, options included, so their bytes must match.
      ASSERT_EQ(l.service_size(), f.service_size()) << c.what;
      for (int s = 0; s < f.service_size(); s++)
        EXPECT_EQ(l.service(s).SerializeAsString(), f.service(s).SerializeAsString()) << c.what;
      // The source is a callable that returns shared ownership of the decoded file. The pointer is
      // checked before it is dereferenced.
      quarn::driver::FileSource source = whole.Source(i);
      std::shared_ptr<const FileDescriptorProto> decoded = source();
      ASSERT_TRUE(decoded) << c.what;
      EXPECT_EQ(decoded->SerializeAsString(), f.SerializeAsString()) << c.what << " " << l.name();
      // One decoding while anyone holds it; a new one afterwards.
      EXPECT_EQ(source().get(), decoded.get()) << c.what;
      // Drops the last reference the test holds, as the temporaries of the earlier calls are
      // already gone. The next call then has to give an equal file again.
      decoded.reset();
      EXPECT_EQ(source()->SerializeAsString(), f.SerializeAsString()) << c.what;
    }
    // Catches a file that was wrongly kept whole, which the early continue above would let pass.
    EXPECT_EQ(outlined, c.outlined) << c.what;
  }
}

// What the Go package index gives, from the whole files and from the
// outlines the run keeps of them.
std::map<std::string, std::string> IndexFacts(const CodeGeneratorRequest& req) {
  // Pointers into req in proto_file order, so a file index reported by the index is also the
  // position in the request.
  std::vector<const FileDescriptorProto*> files;
  for (const FileDescriptorProto& f : req.proto_file()) files.push_back(&f);
  quarn::helpers::GoPackages index = quarn::helpers::GoPackages::Build(files);
  std::map<std::string, std::string> facts;
  for (const auto& f : index.files()) {
    // Keys start with the kind of fact, so a file, package, message and service can share one map
    // without clashing. a.proto and b.proto have the same path and write the same package keys
    // twice, with equal values.
    facts["file " + f.name] = f.pkg.path + " " + f.pkg.name;
    std::string top;
    // The set sorts the names, so the text does not depend on the order in which the index holds
    // them. The begin and end iterators come from separate calls, which requires TopLevelNames to
    // return the same container both times.
    for (const std::string& n :
         std::set<std::string>(index.TopLevelNames(f.pkg.path).begin(), index.TopLevelNames(f.pkg.path).end()))
      top += n + " ";
    facts["top " + f.pkg.path] = top;
    std::string services;
    for (const std::string& n :
         std::set<std::string>(index.ServiceNames(f.pkg.path).begin(), index.ServiceNames(f.pkg.path).end()))
      services += n + " ";
    facts["services " + f.pkg.path] = services;
  }
  for (const FileDescriptorProto& f : req.proto_file()) {
    const std::string prefix = "." + f.package() + ".";
    for (const auto& m : f.message_type()) {
      // Looks up each message and its first nested one, such as .pkg.v1.Msg1 and
      // .pkg.v1.Msg1.Inner. nested_type(0) requires that every top-level message has a nested
      // type, which Request provides.
      for (const std::string& name : {prefix + m.name(), prefix + m.name() + "." + m.nested_type(0).name()}) {
        const auto* found = index.FindMessage(name);
        // A name that is not found becomes the text none, so a gap in one index shows up as a
        // differing entry.
        facts["message " + name] = found ? std::to_string(found->file) + " " + found->goName : "none";
      }
    }
    for (const auto& s : f.service()) {
      const std::string* base = index.ServiceBase(prefix + s.name());
      facts["service " + prefix + s.name()] = base ? *base : "none";
    }
  }
  return facts;
}

TEST(Outline, GoPackageIndexAsFromTheWholeFiles) {
  const std::string bytes = Request("").SerializeAsString();
  CodeGeneratorRequest full, lazy;
  ASSERT_FALSE(DecodeRequest(bytes, full).has_value());
  std::optional<quarn::driver::ParsedParameters> parsed;
  WholeFiles whole;
  ASSERT_FALSE(DecodeRequest(
                   bytes, lazy, RunFileNeed(parsed), [](const CodeGeneratorRequest&) { return true; }, whole)
                   .has_value());
  // Makes sure a.proto really is outlined; otherwise the comparison below could hold merely
  // because both requests are whole.
  ASSERT_TRUE(whole.Outlined(1));
  std::map<std::string, std::string> want = IndexFacts(full);
  EXPECT_EQ(IndexFacts(lazy), want);
  // Equal maps could still both be wrong, so three facts are also checked against fixed values. A
  // missing key reads as an empty string and fails these checks too.
  EXPECT_EQ(want["service .pkg.v1.TService"], "TService");  // "T" is taken by the service T
  EXPECT_NE(want["services example.com/pkg/v1"].find("T_WatchStream"), std::string::npos);
  // b.proto is at position 2, which gives both the leading 2 and the number in Msg2.
  EXPECT_EQ(want["message .pkg.v1.Msg2.Inner"], "2 Msg2_Inner");
}

// A renderer that keeps what it was handed.
class Recorder final : public quarn::driver::Renderer {
 public:
  // One line of text per call, in call order. Text is kept instead of pointers, so the record
  // stays valid even if the decoded file is released after the call.
  std::vector<std::string> seen;
  quarn::driver::Rendered RenderFile(const quarn::base::RunContext&, const FileDescriptorProto& file) override {
    // No service has a null address, so a call for a whole file never gets the service suffix.
    seen.push_back(Describe(file, nullptr));
    return {};
  }
  quarn::driver::Rendered RenderService(const quarn::base::RunContext&, const pb::ServiceDescriptorProto& service,
                                        const FileDescriptorProto& file) override {
    seen.push_back(Describe(file, &service));
    return {};
  }

 private:
  static std::string Describe(const FileDescriptorProto& file, const pb::ServiceDescriptorProto* service) {
    // A whole file reads fields=1 info=1, while an outline handed over by mistake would read
    // fields=0 info=0.
    std::string s = file.name() + " fields=" + std::to_string(file.message_type(0).field_size()) +
                    " info=" + std::to_string(file.has_source_code_info());
    // Compares addresses, not names: the service must be an element of the very file passed with
    // it. A service taken from the outline beside the whole file would match nothing and leave the
    // suffix out.
    for (int i = 0; i < file.service_size(); i++)
      if (&file.service(i) == service) s += " service " + std::to_string(i) + " " + service->name();
    return s;
  }
};

// The renderers get the whole file of an outlined one, and a service of it.
TEST(Outline, DispatchHandsOverTheWholeFiles) {
  // Covers both ways of calling the renderer: one call per service, and one per file with all set.
  for (bool all : {false, true}) {
    const std::string bytes = Request(all ? "all=true" : "").SerializeAsString();
    CodeGeneratorRequest lazy;
    std::optional<quarn::driver::ParsedParameters> parsed;
    WholeFiles whole;
    ASSERT_FALSE(DecodeRequest(
                     bytes, lazy, RunFileNeed(parsed), [](const CodeGeneratorRequest&) { return true; }, whole)
                     .has_value());
    quarn::base::RunContext run;
    run.settings.all = all;
    Recorder renderer;
    quarn::driver::ResponseAssembly response;
    // Collects the indexes that Dispatch reports through its callback.
    std::vector<int> done;
    EXPECT_FALSE(quarn::driver::Dispatch(
                     lazy, run, renderer, response, {}, nullptr, [&](int i) { done.push_back(i); }, &whole)
                     .has_value());
    // With all there is one line per file. Otherwise there is one per service, so b.proto appears
    // twice, with its services at 0 and 1.
    const std::vector<std::string> want = all ? std::vector<std::string>{"a.proto fields=1 info=1",
                                                                         "b.proto fields=1 info=1"}
                                              : std::vector<std::string>{"a.proto fields=1 info=1 service 0 S",
                                                                         "b.proto fields=1 info=1 service 0 T",
                                                                         "b.proto fields=1 info=1 service 1 TService"};
    EXPECT_EQ(renderer.seen, want) << all;
    // Each rendered file is reported once by its proto_file position, even b.proto with two
    // services; dep.proto at 0 is not reported.
    EXPECT_EQ(done, (std::vector<int>{1, 2})) << all;
  }
}

}  // namespace
