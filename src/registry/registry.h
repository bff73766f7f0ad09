// The descriptor registry of single-package mode: every file, message and
// enum of a request by name, each file's Go package, and the services of the
// files to generate with their methods and checked HTTP bindings.
//
// Built once by Load before any template runs; read-only afterwards, so any
// number of threads may read it without a lock. Records refer to the
// request's descriptors, which must outlive the registry.
#pragma once

#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/descriptor.pb.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <google/api/http.pb.h>

#include "registry/pathtmpl.h"

namespace quarn::registry {

namespace pb = google::protobuf;

struct File;
struct Message;
struct Service;
struct Method;

// The Go package of a file's generated code.
struct GoPackage {
  std::string path;   // import path
  std::string name;   // package name
  std::string alias;  // empty, or the name used because another path holds `name`

  // `alias "path"` with an alias, else `"path"` (Go string literal quoting).
  std::string String() const;
  // The path has no ".": a standard-library package.
  bool Standard() const;
};

struct Field {
  const Message* message = nullptr;  // the declaring message
  const pb::FieldDescriptorProto* descriptor = nullptr;
};

struct Message {
  const pb::DescriptorProto* descriptor = nullptr;
  const File* file = nullptr;       // null for a record built without a registry
  const Message* parent = nullptr;  // the enclosing message, null at the top level
  std::span<const Field> fields;    // in declaration order
  int index = 0;
  std::string_view fqmn;

  // The names of the enclosing messages, outermost first.
  std::vector<std::string> Outers() const;
  // ".pkg.Outer.Name" (without the package when the file declares none).
  std::string_view FQMN() const;
  // "Outer_Name", qualified by the file's alias or package name when
  // `currentPath` is not the file's import path.
  std::string GoType(std::string_view currentPath) const;
};

struct Enum {
  const pb::EnumDescriptorProto* descriptor = nullptr;
  const File* file = nullptr;
  const Message* parent = nullptr;
  int index = 0;
  std::string_view fqen;

  std::vector<std::string> Outers() const;
  std::string_view FQEN() const { return fqen; }
  std::string GoType(std::string_view currentPath) const;
};

// One step of a field path: the name as written and the field it names.
struct FieldPathComponent {
  std::string name;
  const Field* target = nullptr;
  // The message a message-typed target holds (null for other fields).
  const Message* targetMessage = nullptr;

  // The Go field name ("BookId").
  std::string AssignableExpr() const;
  // The Go getter call ("GetBookId()").
  std::string ValueExpr() const;
};

struct FieldPath {
  const Message* root = nullptr;
  std::vector<FieldPathComponent> components;

  // The names joined by ".".
  std::string String() const;
  // More than one component and the root message is not proto2.
  bool IsNestedProto3() const;
  // The Go expression that names the field on `msgExpr` (a reference to the
  // root message): "req.Book.Id", through oneof wrappers where needed. Its
  // containers must exist; Prepare makes them.
  std::string AssignableExpr(std::string_view msgExpr) const;
  // Go statements (one per line, possibly none) that allocate the nil
  // messages and set the oneof wrappers on the way to the field, so that
  // AssignableExpr can be assigned to.
  std::string Prepare(std::string_view msgExpr) const;
  // A Go expression that reads the field without allocating: the getter
  // chain "req.GetBook().GetId()".
  std::string ValueExpr(std::string_view msgExpr) const;
};

struct Parameter {
  FieldPath fieldPath;
  const Field* target = nullptr;
  const Method* method = nullptr;

  // The conversion function (of a gateway runtime package imported as
  // "runtime") from the path text to the field's Go type, or an error for a
  // type without one.
  bool ConvertFuncExpr(std::string& out) const;
  bool IsEnum() const;
  bool IsRepeated() const;
  bool IsProto2() const;
};

struct Body {
  FieldPath fieldPath;  // empty for "*"
};

struct Binding {
  const Method* method = nullptr;
  int index = 0;
  PathTemplate pathTmpl;
  std::string httpMethod;
  std::vector<Parameter> pathParams;
  std::optional<Body> body;
  std::optional<Body> responseBody;

  // The body's field path (when the body names a field), then every path
  // parameter's field path.
  std::vector<std::string> ExplicitParams() const;
};

struct Method {
  const Service* service = nullptr;
  const pb::MethodDescriptorProto* descriptor = nullptr;
  const Message* requestType = nullptr;
  const Message* responseType = nullptr;
  std::vector<Binding> bindings;

  std::string FQMN() const;
};

struct Service {
  const File* file = nullptr;
  const pb::ServiceDescriptorProto* descriptor = nullptr;
  std::vector<const Method*> methods;

  std::string FQSN() const;
};

struct File {
  const pb::FileDescriptorProto* descriptor = nullptr;
  GoPackage goPkg;
  std::vector<const Message*> messages;  // depth first, declaration order
  std::vector<const Enum*> enums;        // nested ones after their message's nested messages
  std::vector<const Service*> services;  // files to generate only; services with methods

  // No syntax, or "proto2".
  bool Proto2() const;
};

// A diagnostic line the registry writes while loading (a log line).
using Diagnostic = std::function<void(const std::string& line)>;

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Indexes `req`; returns the first problem met, with the texts the run
  // reports. Call once.
  std::optional<std::string> Load(const pb::compiler::CodeGeneratorRequest& req, const Diagnostic& diag = {});

  // The file by its name in the request, or null.
  const File* FindFile(std::string_view name) const;
  // The message by fully-qualified name (".pkg.Outer.Name"), or null.
  const Message* FindMessage(std::string_view fqmn) const;
  const Enum* FindEnum(std::string_view fqen) const;

 private:
  // Keys are views of names that the records or the request hold.
  template <class T>
  using Index = std::unordered_map<std::string_view, const T*>;

  struct Counts {
    size_t messages = 0, enums = 0, fields = 0;
  };
  static void CountMessages(const google::protobuf::RepeatedPtrField<pb::DescriptorProto>& msgs, Counts& c);
  void LoadFile(const pb::FileDescriptorProto& fd, const Counts& counts);
  void RegisterMessages(File& file, const Message* parent, std::string_view prefix,
                        const google::protobuf::RepeatedPtrField<pb::DescriptorProto>& msgs);
  void RegisterEnums(File& file, const Message* parent, std::string_view prefix,
                     const google::protobuf::RepeatedPtrField<pb::EnumDescriptorProto>& enums);
  std::optional<std::string> LoadServices(File& file, const Diagnostic& diag);
  std::optional<std::string> LoadMethod(Service& svc, const pb::MethodDescriptorProto& md, const Diagnostic& diag,
                                        Method& out);
  std::optional<std::string> AddBinding(Method& m, const google::api::HttpRule& rule);
  std::optional<std::string> ResolveFieldPath(const Message& root, const std::string& path, bool pathParam,
                                              FieldPath& out) const;

  // ".pkg.Outer" + "." + name in the name arena, which never moves them.
  std::string_view Name(std::string_view prefix, std::string_view name);

  std::deque<File> files_;
  std::vector<Field> fields_;  // sized once: messages hold spans of it
  std::vector<std::unique_ptr<char[]>> nameChunks_;
  char* nameNext_ = nullptr;
  size_t nameFree_ = 0;
  std::deque<Message> messages_;
  std::deque<Enum> enums_;
  std::deque<Service> services_;
  std::deque<Method> methods_;
  Index<File> fileByName_;
  Index<Message> messageByName_;
  Index<Enum> enumByName_;
  // Go package name (or alias) -> the import path that holds it.
  std::unordered_map<std::string, std::string> packageNames_;
};

// The package identity of a file: the last element of go_package (after
// its ";" when there is one) with "." and "-" made "_"; without the option
// the proto package as written; without a package the base name less its
// extension.
std::string PackageIdentity(const pb::FileDescriptorProto& fd);
// The Go import path: go_package up to its last ";" when it holds a "/",
// else the directory of the file's name.
std::string GoImportPath(const pb::FileDescriptorProto& fd);

}  // namespace quarn::registry
