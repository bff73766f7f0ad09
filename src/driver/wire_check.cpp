#include "driver/wire_check.h"

#include <google/protobuf/extension_set.h>

#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <string>

namespace quarn::driver {

void EntryFacts::Clear() {
  hasName = false;
  name = {};
  services = 0;
  proto3Optional = false;
  dependencies.clear();
  publicDependencies.clear();
}

namespace {

// The messages of descriptor.proto reachable from FileDescriptorProto.
// kMessageField is a FieldDescriptorProto of DescriptorProto.field (whose
// proto3_optional the facts report); kField the extensions'. kLeaf stands
// for the reserved ranges, which hold only integers.
enum Kind : uint8_t {
  kFile,
  kMessage,
  kMessageField,
  kField,
  kExtensionRange,
  kLeaf,
  kOneof,
  kEnum,
  kEnumValue,
  kService,
  kMethod,
  kSourceInfo,
  kLocation,
  kUninterpreted,
  kNamePart,
  // The options messages: fields from 1000 up are their extensions.
  kFileOptions,
  kMessageOptions,
  kFieldOptions,
  kOneofOptions,
  kEnumOptions,
  kEnumValueOptions,
  kServiceOptions,
  kMethodOptions,
  kExtensionRangeOptions,
  // What a length-delimited field holds when it is not a message.
  kBytes,   // a string, bytes, or an unknown field: not looked into
  kPacked,  // a repeated integer: a packed run of varints
};

// What the length-delimited field `number` of `kind` holds, as the
// generated parser reads it.
constexpr Kind LengthDelimited(Kind kind, uint32_t number) {
  switch (kind) {
    case kFile:
      switch (number) {
        case 4:
          return kMessage;
        case 5:
          return kEnum;
        case 6:
          return kService;
        case 7:
          return kField;
        case 8:
          return kFileOptions;
        case 9:
          return kSourceInfo;
        case 10:
        case 11:
          return kPacked;
        default:
          return kBytes;
      }
    case kMessage:
      switch (number) {
        case 2:
          return kMessageField;
        case 3:
          return kMessage;
        case 4:
          return kEnum;
        case 5:
          return kExtensionRange;
        case 6:
          return kField;
        case 7:
          return kMessageOptions;
        case 8:
          return kOneof;
        case 9:
          return kLeaf;
        default:
          return kBytes;
      }
    case kMessageField:
    case kField:
      return number == 8 ? kFieldOptions : kBytes;
    case kExtensionRange:
      return number == 3 ? kExtensionRangeOptions : kBytes;
    case kOneof:
      return number == 2 ? kOneofOptions : kBytes;
    case kEnum:
      switch (number) {
        case 2:
          return kEnumValue;
        case 3:
          return kEnumOptions;
        case 4:
          return kLeaf;
        default:
          return kBytes;
      }
    case kEnumValue:
      return number == 3 ? kEnumValueOptions : kBytes;
    case kService:
      switch (number) {
        case 2:
          return kMethod;
        case 3:
          return kServiceOptions;
        default:
          return kBytes;
      }
    case kMethod:
      return number == 4 ? kMethodOptions : kBytes;
    case kSourceInfo:
      return number == 1 ? kLocation : kBytes;
    case kLocation:
      return number == 1 || number == 2 ? kPacked : kBytes;
    case kUninterpreted:
      return number == 2 ? kNamePart : kBytes;
    case kFileOptions:
    case kMessageOptions:
    case kFieldOptions:
    case kOneofOptions:
    case kEnumOptions:
    case kEnumValueOptions:
    case kServiceOptions:
    case kMethodOptions:
    case kExtensionRangeOptions:
      return number == 999 ? kUninterpreted : kBytes;
    default:
      return kBytes;
  }
}

// The one-byte tags of each message, decided up front: what the walk does
// with the field, without looking further. Everything else (the fields the
// facts read, fixed-size values, required fields, what is not sure) takes
// the general path.
enum Action : uint8_t {
  kGeneral,
  kSkipVarint,  // a varint, not looked into
  kSkipBytes,   // a length, and as many bytes not looked into
  kPackedRun,   // a length, and a packed run of varints not kept
  kSubMessage,  // a length and a message, whose kind is action >> kActionBits
};
constexpr int kActionBits = 3;
constexpr int kWalkedKinds = kExtensionRangeOptions + 1;
static_assert(kWalkedKinds << kActionBits < 256);

constexpr bool ReadByFacts(Kind kind, uint32_t number) {
  return (kind == kFile && (number == 1 || number == 3 || number == 6 || number == 10)) || kind == kNamePart;
}

constexpr std::array<std::array<uint8_t, 128>, kWalkedKinds> kActions = [] {
  std::array<std::array<uint8_t, 128>, kWalkedKinds> table{};
  for (int k = 0; k < kWalkedKinds; k++) {
    for (uint32_t tag = 0; tag < 128; tag++) {
      const Kind kind = static_cast<Kind>(k);
      const uint32_t number = tag >> 3;
      uint8_t action = kGeneral;
      if (number != 0 && !ReadByFacts(kind, number)) {
        switch (tag & 7) {
          case 0:
            action = kSkipVarint;
            break;
          case 2: {
            const Kind held = LengthDelimited(kind, number);
            if (held == kBytes) {
              action = kSkipBytes;
            } else if (held == kPacked) {
              action = kPackedRun;
            } else {
              action = static_cast<uint8_t>(kSubMessage | held << kActionBits);
            }
            break;
          }
          default:
            break;
        }
      }
      table[static_cast<size_t>(k)][tag] = action;
    }
  }
  return table;
}();

// Whether field `number` (1000 or more) of the options message `kind` is an
// extension this binary registers: protobuf parses those by their type
// (proto3 strings checked, messages looked into); any other is an unknown
// field to it. Asked as its parser asks, of the generated registry, which
// builds no descriptor.
bool RegisteredExtension(Kind kind, uint32_t number) {
  namespace pb = google::protobuf;
  const pb::MessageLite* extendee = nullptr;
  switch (kind) {
    case kFileOptions:
      extendee = &pb::FileOptions::default_instance();
      break;
    case kMessageOptions:
      extendee = &pb::MessageOptions::default_instance();
      break;
    case kFieldOptions:
      extendee = &pb::FieldOptions::default_instance();
      break;
    case kOneofOptions:
      extendee = &pb::OneofOptions::default_instance();
      break;
    case kEnumOptions:
      extendee = &pb::EnumOptions::default_instance();
      break;
    case kEnumValueOptions:
      extendee = &pb::EnumValueOptions::default_instance();
      break;
    case kServiceOptions:
      extendee = &pb::ServiceOptions::default_instance();
      break;
    case kMethodOptions:
      extendee = &pb::MethodOptions::default_instance();
      break;
    case kExtensionRangeOptions:
      extendee = &pb::ExtensionRangeOptions::default_instance();
      break;
    default:
      return false;
  }
  pb::internal::ExtensionInfo info;
  return pb::internal::GeneratedExtensionFinder(extendee).Find(static_cast<int>(number), &info);
}

// A varint as protobuf reads one (at most ten bytes, bits beyond 64
// dropped), but not sure (null) of a tenth byte above 1. Null at the end.
inline const uint8_t* Varint(const uint8_t* p, const uint8_t* end, uint64_t& value) {
  if (p < end && *p < 0x80) {
    value = *p;
    return p + 1;
  }
  uint64_t v = 0;
  for (int i = 0; i < 10; i++, p++) {
    if (p == end) return nullptr;
    uint64_t byte = *p;
    v |= (byte & 0x7f) << (7 * i);
    if (byte < 0x80) {
      if (i == 9 && byte > 1) return nullptr;
      value = v;
      return p + 1;
    }
  }
  return nullptr;
}

// A tag or a length: in its shortest form, at most five bytes, below 2^32.
inline const uint8_t* ShortVarint(const uint8_t* p, const uint8_t* end, uint32_t& value) {
  if (p < end && *p < 0x80) {
    value = *p;
    return p + 1;
  }
  uint32_t v = 0;
  for (int i = 0; i < 5; i++, p++) {
    if (p == end) return nullptr;
    uint32_t byte = *p;
    if (i == 4 && byte > 0x0f) return nullptr;
    v |= (byte & 0x7f) << (7 * i);
    if (byte < 0x80) {
      if (byte == 0) return nullptr;  // a longer form than needed
      value = v;
      return p + 1;
    }
  }
  return nullptr;
}

class Checker {
 public:
  Checker(int depthLimit, EntryFacts& facts) : depthLimit_(depthLimit), facts_(facts) {}

  // One message of `kind`, `depth` levels below the file.
  bool Message(Kind kind, const uint8_t* p, const uint8_t* end, int depth) {
    return kind == kSourceInfo ? SourceInfo(p, end, depth) : Walk(kind, p, end, depth);
  }

 private:
  // What one message's fields told so far, a bit each.
  struct Seen {
    uint8_t bits;
  };
  static constexpr uint8_t kOptional = 1;  // kMessageField: proto3_optional, as last read
  static constexpr uint8_t kNameSet = 2;   // kNamePart: its required fields
  static constexpr uint8_t kIsExtensionSet = 4;

  // Any message but SourceCodeInfo. The fields with a one-byte tag that
  // the facts do not read are decided by the table, with their varints and
  // lengths read here, and the messages they hold walked in this loop,
  // their parents kept on a stack of its own; every other field goes to
  // Field, out of line, which keeps this loop's frame small.
  bool Walk(Kind kind, const uint8_t* p, const uint8_t* end, int depth) {
    struct Parent {
      const uint8_t* end;
      Kind kind;
      Seen seen;
    };
    std::array<Parent, 64> parents;  // deeper messages are walked by a call
    size_t open = 0;
    Seen seen{};
    const uint8_t* actions = kActions[kind].data();
    for (;;) {
      while (p < end) {
        const uint8_t action = *p < 0x80 ? actions[*p] : uint8_t{kGeneral};
        if (action == kGeneral) {
          p = Field(kind, p, end, depth, seen);
          if (p == nullptr) return false;
          continue;
        }
        // A varint follows the tag: the value, or the payload's length.
        const uint8_t* q = p + 1;
        uint64_t n;
        if (q < end && *q < 0x80) {
          n = *q++;
        } else {
          q = action == kSkipVarint ? Varint(q, end, n) : LongLength(q, end, n);
          if (q == nullptr) return false;
        }
        // Without a branch on the action: most fields are skipped alike.
        const uint64_t size = action == kSkipVarint ? 0 : n;
        if (size > static_cast<size_t>(end - q)) return false;
        p = q + size;
        if (action < kPackedRun) continue;
        if (action == kPackedRun) {
          if (!PackedRun(q, p)) return false;
          continue;
        }
        if (depth >= depthLimit_) return false;
        const Kind held = static_cast<Kind>(action >> kActionBits);
        if (held == kSourceInfo || open == parents.size()) {
          if (!Message(held, q, p, depth + 1)) return false;
          continue;
        }
        parents[open++] = {end, kind, seen};
        kind = held;
        end = p;
        p = q;
        depth++;
        seen = {};
        actions = kActions[kind].data();
      }
      if (kind == kMessageField && (seen.bits & kOptional)) facts_.proto3Optional = true;
      if (kind == kNamePart && seen.bits != (kNameSet | kIsExtensionSet)) return false;
      if (open == 0) return true;
      const Parent& parent = parents[--open];
      end = parent.end;
      kind = parent.kind;
      seen = parent.seen;
      depth--;
      actions = kActions[kind].data();
    }
  }

  // One field of any form; the end of it, or null when not sure.
  __attribute__((noinline)) const uint8_t* Field(Kind kind, const uint8_t* p, const uint8_t* end, int depth,
                                                 Seen& seen) {
    uint32_t tag;
    p = ShortVarint(p, end, tag);
    if (p == nullptr) return nullptr;
    const uint32_t number = tag >> 3;
    if (number == 0) return nullptr;
    if (kind >= kFileOptions && kind <= kExtensionRangeOptions && number >= 1000 && RegisteredExtension(kind, number)) {
      return nullptr;
    }
    switch (tag & 7) {
      case 0: {
        uint64_t value;
        p = Varint(p, end, value);
        if (p == nullptr) return nullptr;
        if (kind == kMessageField) {
          if (number == 17) seen.bits = value != 0 ? kOptional : 0;
        } else if (kind == kFile) {
          if (number == 10) facts_.publicDependencies.push_back(static_cast<int32_t>(value));
        } else if (kind == kNamePart) {
          if (number == 2) seen.bits |= kIsExtensionSet;
        }
        return p;
      }
      case 1:
        return end - p < 8 ? nullptr : p + 8;
      case 5:
        return end - p < 4 ? nullptr : p + 4;
      case 2: {
        uint32_t size;
        p = ShortVarint(p, end, size);
        if (p == nullptr || size > static_cast<size_t>(end - p)) return nullptr;
        const uint8_t* next = p + size;
        const Kind held = LengthDelimited(kind, number);
        if (held == kBytes) {
          if (kind == kFile) File(number, p, size);
          if (kind == kNamePart && number == 1) seen.bits |= kNameSet;
        } else if (held == kPacked) {
          if (!Packed(p, next, kind == kFile && number == 10 ? &facts_.publicDependencies : nullptr)) return nullptr;
        } else {
          if (depth >= depthLimit_ || !Message(held, p, next, depth + 1)) return nullptr;
          if (kind == kFile && number == 6) facts_.services++;
        }
        return next;
      }
      default:  // groups, their ends, and wire types 6 and 7
        return nullptr;
    }
  }

  // The strings of FileDescriptorProto the facts hold.
  void File(uint32_t number, const uint8_t* p, uint32_t size) {
    std::string_view text(reinterpret_cast<const char*>(p), size);
    if (number == 1) {
      facts_.hasName = true;
      facts_.name = text;
    } else if (number == 3) {
      facts_.dependencies.push_back(text);
    }
  }

  // A packed run: whole varints to its end, appended to `kept` if any.
  static bool Packed(const uint8_t* p, const uint8_t* end, std::vector<int32_t>* kept) {
    while (p < end) {
      uint64_t value;
      p = Varint(p, end, value);
      if (p == nullptr) return false;
      if (kept != nullptr) kept->push_back(static_cast<int32_t>(value));
    }
    return true;
  }

  // SourceCodeInfo, most of the bytes of a file that has it: its locations
  // read here, without a call each. A location holding anything else than
  // its usual fields goes to Walk.
  __attribute__((noinline)) bool SourceInfo(const uint8_t* p, const uint8_t* end, int depth) {
    Seen seen{};
    while (p < end) {
      if (*p != 0x0a) {  // location
        p = Field(kSourceInfo, p, end, depth, seen);
        if (p == nullptr) return false;
        continue;
      }
      uint32_t size;
      p = ShortVarint(p + 1, end, size);
      if (p == nullptr || size > static_cast<size_t>(end - p)) return false;
      const uint8_t* const next = p + size;
      if (depth >= depthLimit_ || !(Location(p, next) || Walk(kLocation, p, next, depth + 1))) return false;
      p = next;
    }
    return true;
  }

  // Whether a location holds only its path and span, packed, and comments,
  // all whole; false when not sure.
  [[gnu::always_inline]] static bool Location(const uint8_t* p, const uint8_t* end) {
    while (p < end) {
      const uint8_t tag = *p;
      uint32_t size;
      p = ShortVarint(p + 1, end, size);
      if (p == nullptr || size > static_cast<size_t>(end - p)) return false;
      const uint8_t* const next = p + size;
      if (tag == 0x0a || tag == 0x12) {  // path, span
        if (!PackedRun(p, next)) return false;
      } else if (tag != 0x1a && tag != 0x22 && tag != 0x32) {  // comments
        return false;
      }
      p = next;
    }
    return true;
  }

  // A length of more than one byte.
  static const uint8_t* LongLength(const uint8_t* p, const uint8_t* end, uint64_t& value) {
    uint32_t size;
    p = ShortVarint(p, end, size);
    value = size;
    return p;
  }

  // A packed run whose values are not kept: Packed's answer, mostly
  // without reading each varint. A run whose last byte ends a varint is
  // whole; its varints are no longer than ten bytes unless nine
  // continuation bytes come in a row, which a run of nine bytes cannot hold.
  static bool PackedRun(const uint8_t* p, const uint8_t* end) {
    if (p == end) return true;
    if (end[-1] >= 0x80) return false;
    if (end - p <= 9 || ShortContinuations(p, end)) return true;
    return Packed(p, end, nullptr);  // ten-byte varints are valid up to 2^64-1
  }

  // Whether fewer than nine continuation bytes come in a row, eight bytes at
  // a time.
  static bool ShortContinuations(const uint8_t* p, const uint8_t* end) {
    constexpr uint64_t kHigh = 0x8080808080808080;
    int run = 0;  // continuation bytes in a row before p
    for (; end - p >= 8; p += 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      const uint64_t ends = ~word & kHigh;  // the high bit of each byte that ends a varint
      if (ends == 0) {
        run += 8;
        if (run >= 9) return false;
        continue;
      }
      // Runs inside the word lie between two ends and are shorter than seven.
      if (run + std::countr_zero(ends) / 8 >= 9) return false;
      run = std::countl_zero(ends) / 8;
    }
    for (; p < end; p++) {
      run = *p >= 0x80 ? run + 1 : 0;
      if (run >= 9) return false;
    }
    return true;
  }

  const int depthLimit_;
  EntryFacts& facts_;
};

}  // namespace

bool CheckFileEntry(std::string_view bytes, int depthLimit, EntryFacts& facts) {
  facts.Clear();
  // protobuf refuses lengths close to INT_MAX; entries that large are its to judge.
  if (bytes.size() > (size_t{1} << 30)) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  return Checker(depthLimit, facts).Message(kFile, p, p + bytes.size(), 0);
}

namespace {

// Reads the fields of an accepted message: number, wire type, and the
// payload of length-delimited ones (or a varint's value). Stops quietly at
// anything it cannot read.
class Fields {
 public:
  Fields(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}
  Fields(std::string_view s)  // NOLINT: implicit
      : Fields(reinterpret_cast<const uint8_t*>(s.data()), reinterpret_cast<const uint8_t*>(s.data()) + s.size()) {}

  bool Next() {
    if (p_ >= end_) return false;
    uint32_t tag;
    p_ = ShortVarint(p_, end_, tag);
    if (p_ == nullptr) return Stop();
    number = tag >> 3;
    wireType = tag & 7;
    switch (wireType) {
      case 0:
        p_ = Varint(p_, end_, value);
        return p_ != nullptr || Stop();
      case 1:
      case 5: {
        size_t n = wireType == 1 ? 8 : 4;
        if (static_cast<size_t>(end_ - p_) < n) return Stop();
        p_ += n;
        return true;
      }
      case 2: {
        uint32_t size;
        p_ = ShortVarint(p_, end_, size);
        if (p_ == nullptr || size > static_cast<size_t>(end_ - p_)) return Stop();
        payload = std::string_view(reinterpret_cast<const char*>(p_), size);
        p_ += size;
        return true;
      }
      default:
        return Stop();
    }
  }
  bool Is(uint32_t n, uint32_t type) const { return number == n && wireType == type; }

  uint32_t number = 0, wireType = 0;
  uint64_t value = 0;
  std::string_view payload;

 private:
  bool Stop() {
    p_ = end_ = nullptr;
    return false;
  }
  const uint8_t* p_;
  const uint8_t* end_;
};

void OutlineMessage(std::string_view bytes, google::protobuf::DescriptorProto& to) {
  for (Fields f(bytes); f.Next();) {
    if (f.Is(1, 2)) {
      to.set_name(std::string(f.payload));
    } else if (f.Is(2, 2)) {
      bool hasName = false, optional = false;
      std::string_view name;
      for (Fields g(f.payload); g.Next();) {
        if (g.Is(1, 2)) {
          hasName = true;
          name = g.payload;
        } else if (g.Is(17, 0)) {
          optional = g.value != 0;
        }
      }
      if (!optional) continue;
      auto* field = to.add_field();
      if (hasName) field->set_name(std::string(name));
      field->set_proto3_optional(true);
    } else if (f.Is(3, 2)) {
      OutlineMessage(f.payload, *to.add_nested_type());
    }
  }
}

}  // namespace

void OutlineFileEntry(std::string_view bytes, google::protobuf::FileDescriptorProto& outline) {
  for (Fields f(bytes); f.Next();) {
    if (f.wireType != 2) continue;
    switch (f.number) {
      case 1:
        outline.set_name(std::string(f.payload));
        break;
      case 2:
        outline.set_package(std::string(f.payload));
        break;
      case 12:
        outline.set_syntax(std::string(f.payload));
        break;
      case 4:
        OutlineMessage(f.payload, *outline.add_message_type());
        break;
      case 5: {
        auto* e = outline.add_enum_type();
        for (Fields g(f.payload); g.Next();) {
          if (g.Is(1, 2)) e->set_name(std::string(g.payload));
        }
        break;
      }
      case 8:
        for (Fields g(f.payload); g.Next();) {
          if (g.Is(11, 2)) outline.mutable_options()->set_go_package(std::string(g.payload));
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace quarn::driver
