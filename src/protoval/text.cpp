// The protobuf text format on one line, as Go's generated String() writes
// it: `name:"a.proto" options:{go_package:"x"}`, fields in declaration
// order, then extensions by full name, then unknown fields by number.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "proto/registration.h"
#include "protoval/protoval.h"

namespace quarn::protoval {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

void AppendHex(std::string& out, uint32_t v, int minDigits) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, 16);
  // Pads first, because to_chars writes no leading zeros: 7 with minDigits 2 gives "07", while a
  // longer number keeps all its digits. A uint32_t needs at most 8 of the 16 characters in buf.
  for (int n = static_cast<int>(end - buf); n < minDigits; ++n) out.push_back('0');
  out.append(buf, end);
}

// A quoted text-format string: quote, backslash and control bytes escaped,
// bytes that are not UTF-8 as \xNN, the C1 controls as \uNNNN.
void AppendQuoted(std::string& out, const std::string& s) {
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    base::DecodedRune d = base::DecodeRune(std::string_view(s).substr(i));
    uint32_t r = d.r;
    size_t n = d.size;
    // An undecodable byte is taken by its raw value. It is at least 0x80, so it passes the r >=
    // 0x7F test below and ends in the default case: a lone 0xFF is written as \xff.
    if (base::IsInvalid(d)) {
      r = static_cast<unsigned char>(s[i]);
    } else if (r >= 0x80 && r <= 0x9F) {
      out += "\\u";
      AppendHex(out, r, 4);
      i += n;
      continue;
    } else if (r >= 0x80) {
      // Other valid runes beyond ASCII keep their original bytes. Past this branch, r is either
      // ASCII or an undecodable byte.
      out.append(s, i, n);
      i += n;
      continue;
    }
    if (r < 0x20 || r == '"' || r == '\\' || r >= 0x7F) {
      out.push_back('\\');
      switch (r) {
        case '"':
        case '\\':
          out.push_back(static_cast<char>(r));
          break;
        case '\n':
          out.push_back('n');
          break;
        case '\r':
          out.push_back('r');
          break;
        case '\t':
          out.push_back('t');
          break;
        default:
          out.push_back('x');
          AppendHex(out, r, 2);
      }
    } else {
      out.push_back(static_cast<char>(r));
    }
    i += n;
  }
  out.push_back('"');
}

// Writes a message tree into `out` by recursion: Message names each set field, and Value writes
// it, going back to Message for a nested one. All levels append to the same string, which lets Sep
// judge by its last character. Inside the class the name Message means the method, so the protobuf
// type is spelled out in full.
class TextWriter {
 public:
  std::string out;

  void Message(const google::protobuf::Message& m) {
    // Set extensions are listed through the generated pool by number; and
    // reflection may build the message's descriptors, which must not meet
    // another thread adding files.
    quarn::protos::RegisterGeneratedFiles();
    const Reflection* r = m.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    r->ListFields(m, &fields);
    // ListFields gives the set fields by number, so they are sorted again: a field numbered 5 but
    // declared before one numbered 1 comes first. An extension's index counts within its own scope
    // and cannot be compared with a field's, hence the separate order by full name.
    std::stable_sort(fields.begin(), fields.end(), [](const FieldDescriptor* a, const FieldDescriptor* b) {
      if (a->is_extension() != b->is_extension()) return !a->is_extension();
      if (a->is_extension()) return a->full_name() < b->full_name();
      return a->index() < b->index();
    });
    for (const FieldDescriptor* f : fields) {
      // Tested before is_repeated, which is true for maps as well and would write the entries
      // unsorted.
      if (f->is_map()) {
        MapField(m, f);
      } else if (f->is_repeated()) {
        int n = r->FieldSize(m, f);
        for (int i = 0; i < n; ++i) {
          Name(f);
          Value(m, f, i);
        }
      } else {
        Name(f);
        Value(m, f, -1);
      }
    }
    Unknown(r->GetUnknownFields(m));
  }

 private:
  void Sep() {
    // No space at the very start or after an opening brace. A written value cannot end in "{",
    // since strings close with a quote, so the last character is enough to decide.
    if (!out.empty() && out.back() != '{') out.push_back(' ');
  }

  void Name(const FieldDescriptor* f) {
    Sep();
    if (f->is_extension()) {
      out.push_back('[');
      out += f->full_name();
      // A group's field name is its type name in lower case; the type gives the declared spelling,
      // `Result` and not `result`.
      out.push_back(']');
    } else if (f->type() == FieldDescriptor::TYPE_GROUP) {
      out += f->message_type()->name();
    } else {
      out += f->name();
    }
    out.push_back(':');
  }

  // Map entries sorted by key, each as `field:{key:K value:V}`.
  void MapField(const google::protobuf::Message& m, const FieldDescriptor* f) {
    const Reflection* r = m.GetReflection();
    int n = r->FieldSize(m, f);
    std::vector<const google::protobuf::Message*> entries;
    entries.reserve(n);
    // A map has no defined iteration order, so the text is the same from run to run only because
    // of the sort below.
    for (int i = 0; i < n; ++i) entries.push_back(&r->GetRepeatedMessage(m, f, i));
    const FieldDescriptor* key = f->message_type()->map_key();
    std::stable_sort(entries.begin(), entries.end(),
                     [key](const google::protobuf::Message* a, const google::protobuf::Message* b) {
                       return MapKeyLess(*a, *b, key);
                     });
    for (const auto* e : entries) {
      Name(f);
      out.push_back('{');
      Message(*e);
      out.push_back('}');
    }
  }

  static bool MapKeyLess(const google::protobuf::Message& a, const google::protobuf::Message& b,
                         const FieldDescriptor* k) {
    const Reflection* ra = a.GetReflection();
    const Reflection* rb = b.GetReflection();
    // Integer keys compare as numbers, 9 before 10, but string keys by their bytes, "10" before
    // "9"; false comes before true.
    switch (k->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        return ra->GetInt32(a, k) < rb->GetInt32(b, k);
      case FieldDescriptor::CPPTYPE_INT64:
        return ra->GetInt64(a, k) < rb->GetInt64(b, k);
      case FieldDescriptor::CPPTYPE_UINT32:
        return ra->GetUInt32(a, k) < rb->GetUInt32(b, k);
      case FieldDescriptor::CPPTYPE_UINT64:
        return ra->GetUInt64(a, k) < rb->GetUInt64(b, k);
      case FieldDescriptor::CPPTYPE_BOOL:
        return ra->GetBool(a, k) < rb->GetBool(b, k);
      case FieldDescriptor::CPPTYPE_STRING:
        return ra->GetString(a, k) < rb->GetString(b, k);
      default:
        // Map keys cannot be floating point, enums or messages. Calling such a pair equal still
        // keeps this a valid ordering for the sort.
        return false;
    }
  }

  // One value of f; index -1 for a singular field.
  void Value(const google::protobuf::Message& m, const FieldDescriptor* f, int i) {
    const Reflection* r = m.GetReflection();
    // Reflection has separate getters for repeated and singular fields, and using the wrong one is
    // a fatal error, so the -1 convention must hold at each call.
    bool rep = i >= 0;
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        out += std::to_string(rep ? r->GetRepeatedInt32(m, f, i) : r->GetInt32(m, f));
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        out += std::to_string(rep ? r->GetRepeatedInt64(m, f, i) : r->GetInt64(m, f));
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        out += std::to_string(rep ? r->GetRepeatedUInt32(m, f, i) : r->GetUInt32(m, f));
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        out += std::to_string(rep ? r->GetRepeatedUInt64(m, f, i) : r->GetUInt64(m, f));
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        Float(rep ? r->GetRepeatedDouble(m, f, i) : r->GetDouble(m, f), false);
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        Float(rep ? r->GetRepeatedFloat(m, f, i) : r->GetFloat(m, f), true);
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        out += (rep ? r->GetRepeatedBool(m, f, i) : r->GetBool(m, f)) ? "true" : "false";
        break;
      case FieldDescriptor::CPPTYPE_ENUM: {
        // Read as a number because an open enum can hold a value that no name was declared for;
        // that value is written as its number.
        int v = rep ? r->GetRepeatedEnumValue(m, f, i) : r->GetEnumValue(m, f);
        const auto* ev = f->enum_type()->FindValueByNumber(v);
        out += ev != nullptr ? ev->name() : std::to_string(v);
        break;
      }
      case FieldDescriptor::CPPTYPE_STRING: {
        // The reference may point into scratch when the field is not stored as a std::string, so
        // scratch must live until AppendQuoted is done.
        std::string scratch;
        const std::string& s = rep ? r->GetRepeatedStringReference(m, f, i, &scratch)
                                   : r->GetStringReference(m, f, &scratch);
        AppendQuoted(out, s);
        break;
      }
      case FieldDescriptor::CPPTYPE_MESSAGE:
        out.push_back('{');
        Message(rep ? r->GetRepeatedMessage(m, f, i) : r->GetMessage(m, f));
        out.push_back('}');
        break;
    }
  }

  void Float(double v, bool single) {
    // The text format writes the infinities and NaN in lower case.
    if (std::isnan(v)) {
      out += "nan";
    } else if (std::isinf(v)) {
      out += v > 0 ? "inf" : "-inf";
    } else {
      // A float arrives widened to double, where 0.1f is 0.10000000149011612. Passing its real
      // width of 32 lets it be written with the digits a float needs.
      out += value::FormatFloat(v, 'g', -1, single ? 32 : 64);
    }
  }

  // An unknown field carries a number and a wire type but no declared type, so the form follows
  // the wire type. A varint is written unsigned, so an int32 of -1 appears as
  // 18446744073709551615, and a nested message appears as a quoted string of its bytes.
  void Unknown(const google::protobuf::UnknownFieldSet& u) {
    for (int i = 0; i < u.field_count(); ++i) {
      const auto& f = u.field(i);
      Sep();
      out += std::to_string(f.number());
      out.push_back(':');
      switch (f.type()) {
        case google::protobuf::UnknownField::TYPE_VARINT:
          out += std::to_string(f.varint());
          break;
        case google::protobuf::UnknownField::TYPE_FIXED32:
          out += "0x";
          AppendHex(out, f.fixed32(), 1);
          break;
        case google::protobuf::UnknownField::TYPE_FIXED64: {
          // AppendHex takes 32 bits, so the 64-bit value is converted here; its 16 digits at most
          // fit in buf.
          char buf[20];
          auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f.fixed64(), 16);
          out += "0x";
          out.append(buf, end);
          break;
        }
        case google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED:
          AppendQuoted(out, f.length_delimited());
          break;
        case google::protobuf::UnknownField::TYPE_GROUP:
          out.push_back('{');
          Unknown(f.group());
          out.push_back('}');
          break;
      }
    }
  }
};

}  // namespace

std::string CompactText(const google::protobuf::Message& m) {
  TextWriter w;
  w.Message(m);
  // `out` is a member and not a local variable, so without the move it would be copied.
  return std::move(w.out);
}

}  // namespace quarn::protoval
