// Go packages of a request's proto files, and how the generated code of one
// file names the message types of other Go packages: which packages it
// imports, under which names, and the Go type expression of each message.
#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarn::helpers {

// std::hash of strings, found by views too (the same hashes, so tables
// keep the order they would have with std::hash<std::string>).
struct ViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
template <class T>
using ViewMap = std::unordered_map<std::string, T, ViewHash, std::equal_to<>>;
using ViewSet = std::unordered_set<std::string, ViewHash, std::equal_to<>>;

// The Go package that a proto file's generated code belongs to.
struct GoPackage {
  std::string path;  // import path
  std::string name;  // package name, a valid Go identifier
};

// Import path: the go_package option up to its last ";" when the option
// holds a "/", else the directory part of the file's name. Name: the part
// after that ";", else the last element of a go_package path, else the
// go_package itself; without the option the proto package with "." as "_"
// (or the file's base name less its extension); made a valid identifier.
GoPackage GoPackageOf(const google::protobuf::FileDescriptorProto& file);

// Go's predeclared identifiers (types, constants, zero value, functions).
bool IsGoPredeclared(std::string_view s);

// An index of the request's proto files: their Go packages and the message
// types they declare, at any depth, by fully-qualified name. Built once per
// run from the request and read-only afterwards.
class GoPackages {
 public:
  struct Message {
    int file = 0;        // index into files()
    std::string goName;  // protoc-gen-go's name (Order_Line, protoval::GoCamelCase)
  };
  struct File {
    std::string name;
    GoPackage pkg;
  };

  static GoPackages Build(const std::vector<const google::protobuf::FileDescriptorProto*>& files);

  const Message* FindMessage(std::string_view fullName) const;
  // The base name of the service `fullName` (".pkg.Service") in the default
  // templates' code, distinct within its Go package (QuarnServiceBases), or
  // nullptr for a service the index does not know.
  const std::string* ServiceBase(std::string_view fullName) const;
  // Every package-level Go name that the default templates declare for the
  // services of the Go package at `path`.
  const std::unordered_set<std::string>& ServiceNames(const std::string& path) const;
  const std::vector<File>& files() const { return files_; }
  // The Go names of the top-level messages and enums of every file whose
  // import path is `path` (empty when there is none).
  const std::unordered_set<std::string>& TopLevelNames(const std::string& path) const;

 private:
  std::vector<File> files_;
  ViewMap<Message> messages_;
  std::unordered_map<std::string, std::unordered_set<std::string>> topLevel_;
  ViewMap<std::string> serviceBase_;
  std::unordered_map<std::string, std::unordered_set<std::string>> serviceNames_;
};

// The default templates' names.
//
// The names their generated code uses in every file: the framework's
// imports and the generated functions' parameters and local variables. An
// import of another Go package must take none of them.
const std::vector<std::string>& QuarnReserved();

// The package-level names the default templates declare for a service of
// base name `base` (its "<S>"): the interfaces, client and handler types,
// constructors and registration, and the stream types of its streaming
// methods.
std::vector<std::string> QuarnDeclarations(const std::string& base,
                                           const google::protobuf::ServiceDescriptorProto& service);

// The base name of each service of one Go package (given in package order:
// files in request order, services in declaration order). Today's rule is
// the name less one trailing "Service"; every service keeps it whose base
// begins with an upper-case letter and declares no name of `taken` (the
// package's messages and enums) or of a service placed before it: those
// that lose nothing to the rule ("Foo") are placed first, then the others
// ("FooService"). A service left over takes, in the same order, the first
// free one of: its full name, the base in Go camel case, then that
// numbered ("Foo1", "Foo2", ...).
std::vector<std::string> QuarnServiceBases(const std::vector<const google::protobuf::ServiceDescriptorProto*>& services,
                                           const std::unordered_set<std::string>& taken);

// One import of a generated file.
struct GoImport {
  std::string Name;
  std::string Path;
};

// How the generated code of one proto file refers to message types: the
// packages it imports for the input and output types of its services'
// methods (in order of first use, services and methods in declaration
// order, input before output), then those that only the error types of
// their OpenAPI responses need (methods in order, responses by ascending
// key), each under a name that clashes with no Go
// keyword or predeclared identifier, no name in `reserved`, no top-level
// message or enum of its own Go package and no earlier import ("name",
// "name1", "name2"... as protoc-gen-go numbers them).
struct GoFilePlan {
  std::string importPath;
  std::vector<GoImport> imports;
  // The imports only the error types need (after `imports`, numbered with
  // them), for the code that writes error maps.
  std::vector<GoImport> errorImports;
  ViewMap<std::string> types;  // full name to Go type
  std::unordered_set<std::string> importNames;
  // The Go types of the response error types that this file declares (so
  // its code may give them methods), in order of first use.
  std::vector<std::string> errorTypes;
  // Service name (of this file) to its base name in the default templates.
  ViewMap<std::string> services;
  // Error type refs that name no message.
  ViewSet unknownRefs;

  // The Go type of the message `fullName`: unqualified within the file's own
  // Go package, by protoc-gen-go's name ("Order_Line" for a nested message),
  // qualified by its import name otherwise ("emptypb.Empty"). A type that
  // the index does not know is written by its last name part (the template
  // function fails on an unknown error type instead, see Knows).
  std::string Type(std::string_view fullName) const;
  // Whether Type can name `fullName`: every name but the refs of error types
  // that name no message of the request (nor of the file by its last part).
  bool Knows(std::string_view fullName) const;

  // The base name of the file's service `name` (today's rule for a service
  // the plan does not know).
  std::string Service(std::string_view name) const;

  // `base`, or `base` with "_" appended as often as needed, so that it is
  // no Go keyword, no import name of the file and none of `used`.
  std::string Local(const std::vector<std::string>& used, std::string base) const;
};

// Without an index every type is bare and nothing is imported.
GoFilePlan PlanGoFile(const google::protobuf::FileDescriptorProto& file, const GoPackages* index,
                      const std::vector<std::string>& reserved);

// The plan of the default templates' code for `file`: imports avoid
// QuarnReserved(), the base names of the file's services and their lower-
// first forms (the local types of each registration function), and every
// name the templates declare for the services of the file's Go package.
GoFilePlan PlanQuarnFile(const google::protobuf::FileDescriptorProto& file, const GoPackages* index);

}  // namespace quarn::helpers
