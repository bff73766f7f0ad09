/*
 * Turns a proto field descriptor into the text of its type in Go, Rust, C++, Haskell or Flow, and
 * into a Go zero value. Each mapping reads the type code through a checked accessor, tries the
 * shared scalar table first, then builds a name for messages and enums, and ends in a fixed text
 * for type codes without a row. The variants without a package argument derive the package from
 * the field's type name and delegate to the plain ones. The functions keep no state between calls
 * apart from constant tables and one compiled pattern, so they can be called in any order.
 */
#include "helpers/typemap.h"

#include <re2/re2.h>

#include <vector>

#include "helpers/naming.h"
#include "value/value.h"

namespace quarn::helpers {

namespace {

// Compared against the whole type name, so the leading dot of a fully qualified name is part of
// the match.
constexpr const char* kTimestamp = ".google.protobuf.Timestamp";

// The presence check matters because the generated getter returns the enum's first value,
// TYPE_DOUBLE, for an unset type; without it such a field would silently map to a double.
Field::Type TypeOf(const Field& f) {
  if (!f.has_type()) throw value::Abort(value::kNilDereference);
  return f.type();
}

bool Repeated(const Field& f) {
  if (!f.has_label()) throw value::Abort(value::kNilDereference);
  return f.label() == Field::LABEL_REPEATED;
}

// The reference points into `f` and is valid only while `f` lives unchanged.
const std::string& TypeName(const Field& f) {
  if (!f.has_type_name()) throw value::Abort(value::kNilDereference);
  return f.type_name();
}

// "P." or nothing.
std::string Dotted(std::string_view pkg) { return pkg.empty() ? std::string() : std::string(pkg) + "."; }

bool IsNamedType(Field::Type t) { return t == Field::TYPE_MESSAGE || t == Field::TYPE_ENUM; }

// One row of the scalar tables.
struct Scalar {
  const char* go;
  const char* goRepeated;
  const char* rust;
  const char* cpp;
  const char* haskell;
  const char* haskellRepeated;
  const char* flow;
};

// By type code; nullptr entries use the fall-through texts.
const Scalar* ScalarRow(Field::Type t) {
  // ScalarRow addresses these rows by position, so inserting or moving one means renumbering the
  // switch below. The trailing numbers are the proto type codes, not indexes.
  static const Scalar rows[] = {
      {"float64", "[]float64", "f64", "double", "Float", "[Float]", "number"},                  // 1
      {"float32", "[]float32", "f32", "float", "Float", "[Float]", "number"},                   // 2
      {"int64", "[]int64", "i64", "int64_t", "Int64", "[Int64]", "number"},                     // 3
      {"uint64", "[]uint64", "u64", "uint64_t", "Word", "[Word]", "number"},                    // 4
      {"int32", "[]int32", "i32", "int32_t", "Int", "[Int]", "number"},                         // 5
      {"bool", "[]bool", "bool", "bool", "Bool", "[Bool]", "boolean"},                          // 8
      {"string", "[]string", "String", "std::string", "Text", "[Text]", "string"},              // 9
      {"byte", "[]byte", "Vec<u8>", "std::vector<uint8_t>", "Word8", "[Word8]", "Uint8Array"},  // 12
      {"uint32", "[]uint32", "u32", "uint32_t", "Word", "[Word]", "number"},                    // 13
  };
  switch (t) {
    case Field::TYPE_DOUBLE:
      return &rows[0];
    case Field::TYPE_FLOAT:
      return &rows[1];
    case Field::TYPE_INT64:
      return &rows[2];
    case Field::TYPE_UINT64:
      return &rows[3];
    case Field::TYPE_INT32:
      return &rows[4];
    case Field::TYPE_BOOL:
      return &rows[5];
    case Field::TYPE_STRING:
      return &rows[6];
    case Field::TYPE_BYTES:
      return &rows[7];
    case Field::TYPE_UINT32:
      return &rows[8];
    default:
      return nullptr;
  }
}

// Flow texts of the types without a scalar row.
const char* FlowFallThrough(Field::Type t) {
  switch (t) {
    case Field::TYPE_FIXED64:
    case Field::TYPE_FIXED32:
    case Field::TYPE_SFIXED32:
    case Field::TYPE_SFIXED64:
    case Field::TYPE_SINT32:
    case Field::TYPE_SINT64:
      return "number";
    default:
      return "any";
  }
}

// The base text of Rust or C++ before repetition.
std::string NativeBase(std::string_view pkg, const Field& f, bool rust) {
  Field::Type t = TypeOf(f);
  if (const Scalar* row = ScalarRow(t)) return rust ? row->rust : row->cpp;
  if (t == Field::TYPE_MESSAGE) return Dotted(pkg) + ShortType(TypeName(f));
  if (t == Field::TYPE_ENUM) return std::string(pkg) + ShortType(TypeName(f));
  return "???";
}

// Wraps the finished base text, so repetition nests around types that are already containers:
// repeated bytes in Rust give "Vec<" + "Vec<u8>" + ">", that is "Vec<Vec<u8>>".
std::string NativeType(std::string_view pkg, const Field& f, bool rust) {
  std::string base = NativeBase(pkg, f, rust);
  if (!Repeated(f)) return base;
  return (rust ? "Vec<" : "std::vector<") + base + ">";
}

// The package the *WithPackage helpers derive from the type name.
std::string DerivedPackage(const Field& f) {
  if (!IsNamedType(TypeOf(f))) return {};
  const std::string& name = TypeName(f);
  if (name == kTimestamp) return "timestamp";
  return GetPackageTypeName(name);
}

// Keeps empty parts: ".a.b" split at '.' gives "", "a" and "b", and an empty text gives one empty
// part, so the result is never empty. The parts are views into the caller's text, which must
// outlive them.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    auto pos = s.find(sep);
    parts.push_back(s.substr(0, pos));
    if (pos == std::string_view::npos) return parts;
    s.remove_prefix(pos + 1);
  }
}

// jsReservedRe: compiled on first use (a thread-safe local static) and never
// changed; a run that never calls jsSuffixReserved does not compile it.
const RE2& JsReservedRe() {
  // Group 1 is the character before the word and group 3 the one after it, either empty at an end
  // of the text. Both are captured because the match consumes them and the replacement has to put
  // them back.
  static const RE2* const re = new RE2(
      "(^|[^A-Za-z])(do|if|in|for|let|new|try|var|case|else|enum|eval|false|null|this|true|void|with|break|catch|"
      "class|const|super|throw|while|yield|delete|export|import|public|return|static|switch|typeof|default|"
      "extends|finally|package|private|continue|debugger|function|arguments|interface|protected|implements|"
      "instanceof)($|[^A-Za-z])");
  return *re;
}

}  // namespace

std::string GoType(std::string_view pkg, const Field& f) {
  Field::Type t = TypeOf(f);
  if (const Scalar* row = ScalarRow(t)) return Repeated(f) ? row->goRepeated : row->go;
  if (t == Field::TYPE_MESSAGE) {
    std::string name = Dotted(pkg) + ShortType(TypeName(f));
    return (Repeated(f) ? "[]*" : "*") + name;
  }
  if (t == Field::TYPE_ENUM) return "*" + Dotted(pkg) + ShortType(TypeName(f));
  return "interface{}";
}

// The derived package is a temporary string that lives until the call returns, which is long
// enough for the view GoType takes of it.
std::string GoTypeWithPackage(const Field& f) { return GoType(DerivedPackage(f), f); }

std::string GoTypeWithGoPackage(const File& file, const Field& f) {
  std::string pkg;
  // Only message and enum fields need a package. Scalars, and Timestamp in the branch below,
  // therefore work on a file that has no go_package.
  if (IsNamedType(TypeOf(f))) {
    if (TypeName(f) == kTimestamp) {
      pkg = "timestamp";
    } else {
      if (!file.has_options() || !file.options().has_go_package()) throw value::Abort(value::kNilDereference);
      const std::string& gp = file.options().go_package();
      auto parts = Split(gp, ';');
      // With "example.com/api;apipb" the second part, "apipb", is the package.
      pkg = parts.size() > 1 ? std::string(parts[1]) : gp;
    }
  }
  return GoTypeWithEmbedded(pkg, f, file);
}

// Names nested types by their full path below the file's package, joined with '_'. This applies to
// repeated messages and enums; other fields go to GoType.
std::string GoTypeWithEmbedded(std::string_view pkg, const Field& f, const File& file) {
  Field::Type t = TypeOf(f);
  bool repeatedMessage = t == Field::TYPE_MESSAGE && Repeated(f);
  if (!repeatedMessage && t != Field::TYPE_ENUM) return GoType(pkg, f);
  const std::string& typeName = TypeName(f);
  if (!file.has_package()) throw value::Abort(value::kNilDereference);
  auto parts = Split(typeName, '.');
  std::size_t n = parts.size();
  std::size_t k = Split(file.package(), '.').size();
  std::string name;
  if (n > 1 && n > k) {
    // The type name's leading dot makes parts[0] empty, so the package fills parts 1 to k and the
    // name starts at k + 1. For ".acme.v1.Outer.Inner" in package "acme.v1", n is 5 and k is 2, so
    // parts 3 and 4 give "Outer_Inner".
    for (std::size_t i = k + 1; i < n; ++i) {
      if (i > k + 1) name += "_";
      name += parts[i];
    }
  } else {
    name = ShortType(typeName);
  }
  return (repeatedMessage ? "[]*" : "*") + Dotted(pkg) + name;
}

std::string GoZeroValue(const Field& f) {
  // Repetition is tested before the type, so a list of any element type gives "nil".
  if (Repeated(f)) return "nil";
  switch (TypeOf(f)) {
    case Field::TYPE_DOUBLE:
    case Field::TYPE_FLOAT:
      return "0.0";
    case Field::TYPE_INT64:
    case Field::TYPE_UINT64:
    case Field::TYPE_INT32:
    case Field::TYPE_BYTES:
    case Field::TYPE_UINT32:
      return "0";
    case Field::TYPE_BOOL:
      return "false";
    case Field::TYPE_STRING:
      return "\"\"";
    default:
      return "nil";
  }
}

std::string RustType(std::string_view pkg, const Field& f) { return NativeType(pkg, f, true); }
std::string RustTypeWithPackage(const Field& f) { return RustType(DerivedPackage(f), f); }
std::string CppType(std::string_view pkg, const Field& f) { return NativeType(pkg, f, false); }
std::string CppTypeWithPackage(const Field& f) { return CppType(DerivedPackage(f), f); }

std::string HaskellType(std::string_view pkg, const Field& f) {
  Field::Type t = TypeOf(f);
  if (const Scalar* row = ScalarRow(t)) return Repeated(f) ? row->haskellRepeated : row->haskell;
  if (t == Field::TYPE_MESSAGE) {
    std::string name = Dotted(pkg) + ShortType(TypeName(f));
    return Repeated(f) ? "[" + name + "]" : name;
  }
  if (t == Field::TYPE_ENUM) return std::string(pkg) + ShortType(TypeName(f));
  return "Generic";
}

std::string JsType(const Field* f) {
  if (f == nullptr) throw value::Abort(value::kNilDereference);
  Field::Type t = TypeOf(*f);
  std::string base;
  if (const Scalar* row = ScalarRow(t)) {
    base = row->flow;
  } else if (IsNamedType(t)) {
    base = NamespacedFlowType(TypeName(*f));
  } else {
    base = FlowFallThrough(t);
  }
  // Reads the label directly instead of through Repeated(), so a field without a label counts as
  // singular here rather than aborting.
  bool repeated = f->has_label() && f->label() == Field::LABEL_REPEATED;
  return repeated ? "Array<" + base + ">" : base;
}

// Drops the leading dots before replacing the rest, so ".acme.v1.User" becomes "acme$v1$User"
// without a '$' in front.
std::string NamespacedFlowType(std::string_view name) {
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  std::string out(name);
  for (char& c : out)
    if (c == '.') c = '$';
  return out;
}

// Only words bounded by non-letters or the ends of the text change: "a.default" becomes
// "a.default_", while "format" stays as it is although it begins with "for".
std::string JsSuffixReservedKeyword(std::string_view s) {
  std::string out(s);
  RE2::GlobalReplace(&out, JsReservedRe(), "\\1\\2_\\3");
  return out;
}

}  // namespace quarn::helpers
