// protoval-tables OUT SYMBOL FILE.proto: writes OUT, a C++ source defining
// `const quarn::protoval::tables::Tables SYMBOL` for the messages and enums
// of FILE.proto (a file compiled into this tool, found in the generated
// pool): names, Go names, fields with their shapes and defaults, and
// accessors that call the generated classes directly (see
// src/protoval/tables.h). A message whose fields the tables cannot describe
// (a real oneof, a map, an element from another file, or a message that
// holds such a message) is left out: the reflection path builds its type.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../cxx_string.h"
#include "protoval/names.h"
#include "protoval/shape.h"

namespace {

namespace pb = google::protobuf;
using quarn::protoval::KindOf;
using quarn::protoval::Shape;
using quarn::protoval::ShapeOf;
using quarn::protoval::ValueKind;

// A C++ string literal of any bytes, as a string_view of the right length.
std::string Literal(const std::string& s) {
  return "std::string_view(" + CxxString(s) + ", " + std::to_string(s.size()) + ")";
}

// The C++ class of a generated message: ::pkg::Outer_Inner.
std::string CppClass(const pb::Descriptor* d) {
  std::string ns;
  for (char c : d->file()->package()) {
    if (c == '.') {
      ns += "::";
    } else {
      ns.push_back(c);
    }
  }
  std::string rel = d->full_name();
  if (!d->file()->package().empty()) rel = rel.substr(d->file()->package().size() + 1);
  for (char& c : rel) {
    if (c == '.') c = '_';
  }
  return "::" + ns + (ns.empty() ? "" : "::") + rel;
}

// The generated accessors' base name: the lower-cased field name, with '_'
// after a C++ keyword.
std::string CppField(const pb::FieldDescriptor* f) {
  static const std::set<std::string> kKeywords = {
      "alignas",   "alignof",  "and",       "asm",      "auto",      "bitand",   "bitor",     "bool",     "break",
      "case",      "catch",    "char",      "class",    "compl",     "const",    "constexpr", "continue", "default",
      "delete",    "do",       "double",    "else",     "enum",      "explicit", "export",    "extern",   "false",
      "float",     "for",      "friend",    "goto",     "if",        "inline",   "int",       "long",     "mutable",
      "namespace", "new",      "noexcept",  "not",      "nullptr",   "operator", "or",        "private",  "protected",
      "public",    "register", "return",    "short",    "signed",    "sizeof",   "static",    "struct",   "switch",
      "template",  "this",     "throw",     "true",     "try",       "typedef",  "typeid",    "typename", "union",
      "unsigned",  "using",    "virtual",   "void",     "volatile",  "while",    "xor",       "char8_t",  "concept",
      "requires",  "co_await", "co_return", "co_yield", "consteval", "constinit"};
  std::string n = f->name();
  for (char& c : n) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (kKeywords.count(n) != 0) n += "_";
  return n;
}

std::string DoubleBits(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "std::bit_cast<double>(uint64_t{0x%016llxULL})",
                static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)));
  return buf;
}

struct Collected {
  std::vector<const pb::Descriptor*> messages;
  std::vector<const pb::EnumDescriptor*> enums;
};

void Collect(const pb::Descriptor* d, Collected& out) {
  out.messages.push_back(d);
  for (int i = 0; i < d->enum_type_count(); ++i) out.enums.push_back(d->enum_type(i));
  for (int i = 0; i < d->nested_type_count(); ++i) Collect(d->nested_type(i), out);
}

// Whether the tables can describe d's own fields (not yet its elements').
bool Describable(const pb::Descriptor* d) {
  if (d->options().map_entry() || d->real_oneof_decl_count() > 0) return false;
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor* f = d->field(i);
    if (ShapeOf(f) == Shape::Map) return false;
    if (f->message_type() != nullptr && f->message_type()->file() != d->file()) return false;
    if (f->enum_type() != nullptr && f->enum_type()->file() != d->file()) return false;
  }
  return true;
}

const char* ShapeName(Shape s) {
  switch (s) {
    case Shape::Plain:
      return "Plain";
    case Shape::StringRef:
      return "StringRef";
    case Shape::ScalarRef:
      return "ScalarRef";
    case Shape::Bytes:
      return "Bytes";
    case Shape::Message:
      return "Message";
    case Shape::List:
      return "List";
    case Shape::Map:
      return "Map";
  }
  return "Plain";
}

const char* KindName(ValueKind k) {
  switch (k) {
    case ValueKind::Int32:
      return "Int32";
    case ValueKind::Int64:
      return "Int64";
    case ValueKind::Uint32:
      return "Uint32";
    case ValueKind::Uint64:
      return "Uint64";
    case ValueKind::Float:
      return "Float";
    case ValueKind::Double:
      return "Double";
    case ValueKind::Bool:
      return "Bool";
    case ValueKind::Enum:
      return "Enum";
    case ValueKind::String:
      return "String";
    case ValueKind::Bytes:
      return "Bytes";
    case ValueKind::Message:
      return "Message";
  }
  return "Int32";
}

// One accessor: a lambda over the generated class, reading `expr` of `self`.
std::string Accessor(const std::string& result, const std::string& expr, bool indexed) {
  return std::string("[](const Message& m, int") + (indexed ? " i" : "") + ") -> " + result + " { return " + expr +
         "; }";
}

void WriteField(std::ostream& out, const pb::FieldDescriptor* f, const std::string& goName,
                const std::map<const pb::Descriptor*, int>& messageIndex,
                const std::map<const pb::EnumDescriptor*, int>& enumIndex) {
  const std::string self = "static_cast<const " + CppClass(f->containing_type()) + "&>(m)";
  const std::string n = CppField(f);
  const bool rep = f->is_repeated();
  const ValueKind kind = KindOf(f);
  const std::string get = self + "." + n + (rep ? "(i)" : "()");
  out << "    {.goName = " << Literal(goName) << ",\n     .protoName = " << Literal(f->name())
      << ",\n     .index = " << f->index() << ",\n     .shape = Shape::" << ShapeName(ShapeOf(f))
      << ",\n     .kind = ValueKind::" << KindName(kind) << ",\n";
  if (f->message_type() != nullptr) out << "     .elem = " << messageIndex.at(f->message_type()) << ",\n";
  if (f->enum_type() != nullptr) out << "     .elem = " << enumIndex.at(f->enum_type()) << ",\n";
  if (!rep) {
    const quarn::protoval::FieldDefault def = quarn::protoval::DefaultOf(f);
    if (def.integer != 0) out << "     .defaultInt = int64_t{" << def.integer << "LL},\n";
    if (def.unsigned_ != 0) out << "     .defaultUint = uint64_t{" << def.unsigned_ << "ULL},\n";
    if (def.floating != 0 || std::signbit(def.floating)) {
      out << "     .defaultFloat = " << DoubleBits(def.floating) << ",\n";
    }
    if (!def.text.empty()) out << "     .defaultString = " << Literal(std::string(def.text)) << ",\n";
    out << "     .has = [](const Message& m) { return " << self << ".has_" << n << "(); },\n";
  } else {
    out << "     .size = [](const Message& m) { return " << self << "." << n << "_size(); },\n";
  }
  switch (kind) {
    case ValueKind::Int32:
    case ValueKind::Int64:
    case ValueKind::Bool:
    case ValueKind::Enum:
      out << "     .getInt = " << Accessor("int64_t", "static_cast<int64_t>(" + get + ")", rep) << "},\n";
      break;
    case ValueKind::Uint32:
    case ValueKind::Uint64:
      out << "     .getUint = " << Accessor("uint64_t", get, rep) << "},\n";
      break;
    case ValueKind::Float:
    case ValueKind::Double:
      out << "     .getFloat = " << Accessor("double", get, rep) << "},\n";
      break;
    case ValueKind::String:
    case ValueKind::Bytes:
      out << "     .getString = " << Accessor("const std::string&", get, rep) << "},\n";
      break;
    case ValueKind::Message:
      out << "     .getMessage = " << Accessor("const Message&", get, rep) << "},\n";
      break;
  }
}

std::string Header(const pb::FileDescriptor* file) {
  std::string h = file->name();
  if (h.ends_with(".proto")) h.resize(h.size() - 6);
  return h + ".pb.h";
}

int Generate(const std::string& outPath, const std::string& symbol, const std::string& protoName) {
  const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName(protoName);
  if (file == nullptr) {
    std::cerr << "protoval-tables: " << protoName << " is not compiled in\n";
    return 1;
  }
  Collected all;
  for (int i = 0; i < file->enum_type_count(); ++i) all.enums.push_back(file->enum_type(i));
  for (int i = 0; i < file->message_type_count(); ++i) Collect(file->message_type(i), all);

  // Leave out what cannot be described, and then every message that holds
  // one left out, until nothing changes.
  std::set<const pb::Descriptor*> kept;
  for (const pb::Descriptor* d : all.messages) {
    if (Describable(d)) kept.insert(d);
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (auto it = kept.begin(); it != kept.end();) {
      bool holdsLeftOut = false;
      for (int i = 0; i < (*it)->field_count(); ++i) {
        const pb::Descriptor* elem = (*it)->field(i)->message_type();
        holdsLeftOut = holdsLeftOut || (elem != nullptr && kept.count(elem) == 0);
      }
      if (holdsLeftOut) {
        it = kept.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
  }
  std::vector<const pb::Descriptor*> messages;
  std::map<const pb::Descriptor*, int> messageIndex;
  for (const pb::Descriptor* d : all.messages) {
    if (kept.count(d) == 0) continue;
    messageIndex[d] = static_cast<int>(messages.size());
    messages.push_back(d);
  }
  std::map<const pb::EnumDescriptor*, int> enumIndex;
  for (size_t i = 0; i < all.enums.size(); ++i) enumIndex[all.enums[i]] = static_cast<int>(i);

  std::ostringstream out;
  out << "// Generated by tools/protoval-tables from " << protoName << ": do not edit.\n"
      << "#include <" << Header(file) << ">\n\n"
      << "#include <bit>\n#include <cstdint>\n#include <string>\n#include <string_view>\n#include <typeinfo>\n\n"
      << "#include \"protoval/tables.h\"\n\n"
      << "namespace quarn::protoval::tables {\nnamespace {\n\n";
  for (size_t e = 0; e < all.enums.size(); ++e) {
    const pb::EnumDescriptor* ed = all.enums[e];
    out << "// " << ed->full_name() << "\nconstexpr EnumValue kEnumValues" << e << "[] = {\n";
    for (int i = 0; i < ed->value_count(); ++i) {
      out << "    {" << ed->value(i)->number() << ", " << Literal(ed->value(i)->name()) << "},\n";
    }
    out << "};\n\n";
  }
  for (size_t k = 0; k < messages.size(); ++k) {
    const pb::Descriptor* d = messages[k];
    if (d->field_count() == 0) continue;
    out << "// " << d->full_name() << "\nconstexpr Field kFields" << k << "[] = {\n";
    std::vector<quarn::protoval::GoFieldName> names = quarn::protoval::GoFieldNames(d);
    for (const auto& n : names) WriteField(out, n.field, n.name, messageIndex, enumIndex);
    out << "};\n\n";
  }
  out << "constexpr EnumTable kEnums[] = {\n";
  for (size_t e = 0; e < all.enums.size(); ++e) {
    const pb::EnumDescriptor* ed = all.enums[e];
    out << "    {" << Literal(ed->full_name()) << ", " << Literal(quarn::protoval::GoTypeName(ed)) << ", kEnumValues"
        << e << ", " << ed->value_count() << "},\n";
  }
  out << "};\n\nconstexpr MessageTable kMessages[] = {\n";
  for (size_t k = 0; k < messages.size(); ++k) {
    const pb::Descriptor* d = messages[k];
    const std::string cls = CppClass(d);
    out << "    {" << Literal(d->full_name()) << ",\n     " << Literal(quarn::protoval::GoTypeName(d))
        << ",\n     &typeid(" << cls << "),\n     &" << cls << "::descriptor,\n     "
        << (d->field_count() == 0 ? std::string("nullptr") : "kFields" + std::to_string(k)) << ",\n     "
        << d->field_count() << "},\n";
  }
  out << "};\n\n}  // namespace\n\n"
      << "constinit const Tables " << symbol << " = {kMessages, " << messages.size() << ", kEnums, " << all.enums.size()
      << "};\n\n}  // namespace quarn::protoval::tables\n";

  std::ofstream f(outPath, std::ios::binary | std::ios::trunc);
  f << out.str();
  f.close();
  if (!f) {
    std::cerr << "protoval-tables: cannot write " << outPath << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: protoval-tables OUT.cpp SYMBOL FILE.proto\n";
    return 2;
  }
  return Generate(argv[1], argv[2], argv[3]);
}
