// Target-language type texts for proto fields: Go, Rust, C++, Haskell and
// JavaScript with Flow annotations. A field that lacks a value a mapping
// reads (type, label, type name; the file's package or go_package where
// used) aborts the call.
#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <string>
#include <string_view>

namespace quarn::helpers {

using Field = google::protobuf::FieldDescriptorProto;
using File = google::protobuf::FileDescriptorProto;

std::string GoType(std::string_view pkg, const Field& f);
std::string GoTypeWithPackage(const Field& f);
std::string GoTypeWithGoPackage(const File& file, const Field& f);
std::string GoTypeWithEmbedded(std::string_view pkg, const Field& f, const File& file);
std::string GoZeroValue(const Field& f);
std::string RustType(std::string_view pkg, const Field& f);
std::string RustTypeWithPackage(const Field& f);
std::string CppType(std::string_view pkg, const Field& f);
std::string CppTypeWithPackage(const Field& f);
std::string HaskellType(std::string_view pkg, const Field& f);
// `f` may be null: not repeated.
std::string JsType(const Field* f);
std::string NamespacedFlowType(std::string_view name);
// Reserved JavaScript words followed by "_"; uses jsReservedRe.
std::string JsSuffixReservedKeyword(std::string_view s);

}  // namespace quarn::helpers
