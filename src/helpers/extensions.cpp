#include "helpers/extensions.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>

#include <mutex>
#include <set>
#include <utility>

#include "base/log.h"
#include "proto/registration.h"

namespace quarn::helpers {

namespace pb = google::protobuf;

namespace {

// The (options message, number) pairs the readers have described, for the
// registry's warning on every description after the first. Never shrinks.
// Which reader type met a number first does not matter: every read decodes
// with its own reader's type, so concurrent templates cannot change each
// other's results. Process-wide because what it describes is: the extensions
// registered in protobuf's pool; guarded by its lock.
struct Described {
  std::mutex mu;
  std::set<std::pair<const pb::Descriptor*, int32_t>> numbers;
  int registrations = 0;
};

Described& described() {
  static Described* d = new Described;
  return *d;
}

// The kind a compiled-in extension yields, if it is one a reader can return.
bool CompiledKind(const pb::FieldDescriptor* fd, ExtKind& kind) {
  if (fd->is_repeated()) return false;
  switch (fd->type()) {
    case pb::FieldDescriptor::TYPE_STRING:
      kind = ExtKind::kString;
      return true;
    case pb::FieldDescriptor::TYPE_INT64:
    case pb::FieldDescriptor::TYPE_SINT64:
    case pb::FieldDescriptor::TYPE_SFIXED64:
      kind = ExtKind::kInt64;
      return true;
    case pb::FieldDescriptor::TYPE_BOOL:
      kind = ExtKind::kBool;
      return true;
    default:
      return false;
  }
}

ExtValue ReadCompiled(const pb::Message& options, const pb::FieldDescriptor* fd, ExtKind want) {
  ExtValue out;
  ExtKind kind;
  const pb::Reflection* r = options.GetReflection();
  if (!CompiledKind(fd, kind) || kind != want || !r->HasField(options, fd)) return out;
  out.found = true;
  switch (kind) {
    case ExtKind::kString:
      out.text = r->GetString(options, fd);
      break;
    case ExtKind::kInt64:
      out.integer = r->GetInt64(options, fd);
      break;
    case ExtKind::kBool:
      out.boolean = r->GetBool(options, fd);
      break;
  }
  return out;
}

// Decodes the raw fields of `number` under a description of `kind`: the last
// field of the matching wire type wins; others stay undecoded.
ExtValue ReadRaw(const pb::Message& options, int32_t number, ExtKind kind) {
  ExtValue out;
  const pb::UnknownFieldSet& raw = options.GetReflection()->GetUnknownFields(options);
  for (int i = 0; i < raw.field_count(); ++i) {
    const pb::UnknownField& f = raw.field(i);
    if (f.number() != number) continue;
    if (kind == ExtKind::kString) {
      if (f.type() != pb::UnknownField::TYPE_LENGTH_DELIMITED) continue;
      out.text = f.length_delimited();
    } else {
      if (f.type() != pb::UnknownField::TYPE_VARINT) continue;
      out.integer = static_cast<int64_t>(f.varint());
      out.boolean = f.varint() != 0;
    }
    out.found = true;
  }
  return out;
}

}  // namespace

ExtValue ReadOptionExtension(const pb::Message* options, int32_t number, ExtKind kind) {
  if (options == nullptr) return {};
  const pb::Descriptor* d = options->GetDescriptor();
  // The compiled-in extensions are found by number in the generated pool.
  protos::RegisterGeneratedFiles();
  if (const pb::FieldDescriptor* fd = pb::DescriptorPool::generated_pool()->FindExtensionByNumber(d, number))
    return ReadCompiled(*options, fd, kind);

  Described& reg = described();
  std::lock_guard<std::mutex> lock(reg.mu);
  if (reg.numbers.insert(std::make_pair(d, number)).second) {
    // Descriptions have no name, so each one after the first takes over the
    // (empty) name of an earlier one; the runtime warns and goes on.
    if (++reg.registrations > 1) {
      base::LogLine("WARNING: proto: extension number " + std::to_string(number) + " of " + d->full_name() +
                    " is registered under the empty name already used by an earlier description; "
                    "the later description replaces it in the name index\n"
                    "The conflict is harmless for reads by field number; give custom options distinct, "
                    "declared extensions to avoid it.");
    }
  }
  if (!d->IsExtensionNumber(number)) return {};
  return ReadRaw(*options, number, kind);
}

}  // namespace quarn::helpers
