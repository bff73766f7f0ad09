// One proto file as protoc would send it (services with HTTP bindings and
// OpenAPI options, messages with every kind of field, a map, a oneof, an
// enum, source comments), the fixed data of the template targets.
#pragma once

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/text_format.h>

#include <cstdlib>

namespace quarn::fuzz {

// Text form of a FileDescriptorProto, already in the shape protoc produces: type names are fully
// qualified with a leading dot, the map is a repeated AttrsEntry marked map_entry, and the proto3
// optional `flag` has its own oneof, `_flag`, placed after the real one. Indexes tie parts
// together, so reordering needs care: oneof_index 0 is `extra`, and the source path 4, 0, 2, 0
// means first message, first field, that is Item.id, while 6, 0, 2, 0 is GetItem. Item.child has
// type Item, so code that follows field types meets a cycle.
inline constexpr const char* kFixtureFileText = R"pb(
name: "shop/v1/shop.proto"
package: "shop.v1"
dependency: "google/api/annotations.proto"
dependency: "google/protobuf/timestamp.proto"
options { go_package: "example.com/shop/v1;shopv1" java_package: "com.example.shop" }
syntax: "proto3"
message_type {
  name: "Item"
  field { name: "id" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING json_name: "id" }
  field { name: "price_cents" number: 2 label: LABEL_OPTIONAL type: TYPE_INT64 json_name: "priceCents" }
  field { name: "tags" number: 3 label: LABEL_REPEATED type: TYPE_STRING json_name: "tags" }
  field { name: "attrs" number: 4 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".shop.v1.Item.AttrsEntry" json_name: "attrs" }
  field { name: "created" number: 5 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".google.protobuf.Timestamp" json_name: "created" }
  field { name: "kind" number: 6 label: LABEL_OPTIONAL type: TYPE_ENUM type_name: ".shop.v1.Kind" json_name: "kind" }
  field { name: "blob" number: 7 label: LABEL_OPTIONAL type: TYPE_BYTES json_name: "blob" }
  field { name: "ratio" number: 8 label: LABEL_OPTIONAL type: TYPE_DOUBLE json_name: "ratio" oneof_index: 0 }
  field { name: "note" number: 9 label: LABEL_OPTIONAL type: TYPE_STRING json_name: "note" oneof_index: 0 }
  field { name: "child" number: 10 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".shop.v1.Item" json_name: "child" }
  field { name: "flag" number: 11 label: LABEL_OPTIONAL type: TYPE_BOOL json_name: "flag" proto3_optional: true oneof_index: 1 }
  nested_type {
    name: "AttrsEntry"
    field { name: "key" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING json_name: "key" }
    field { name: "value" number: 2 label: LABEL_OPTIONAL type: TYPE_UINT32 json_name: "value" }
    options { map_entry: true }
  }
  oneof_decl { name: "extra" }
  oneof_decl { name: "_flag" }
}
message_type {
  name: "GetItemRequest"
  field { name: "id" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING json_name: "id" }
  field { name: "shelf" number: 2 label: LABEL_OPTIONAL type: TYPE_INT32 json_name: "shelf" }
}
message_type { name: "Empty" }
enum_type {
  name: "Kind"
  value { name: "KIND_UNSPECIFIED" number: 0 }
  value { name: "KIND_BOOK" number: 1 }
  value { name: "KIND_FOOD" number: 2 options { deprecated: true } }
}
service {
  name: "ItemService"
  method {
    name: "GetItem"
    input_type: ".shop.v1.GetItemRequest"
    output_type: ".shop.v1.Item"
    options {
      [google.api.http] {
        get: "/v1/shelves/{shelf}/items/{id}"
        additional_bindings { post: "/v1/items:get" body: "*" }
      }
    }
  }
  method {
    name: "ListItems"
    input_type: ".shop.v1.Empty"
    output_type: ".shop.v1.Item"
    server_streaming: true
    options { [google.api.http] { custom { kind: "HEAD" path: "/v1/items" } } }
  }
  method {
    name: "PutItem"
    input_type: ".shop.v1.Item"
    output_type: ".shop.v1.Empty"
    client_streaming: true
    options { deprecated: true }
  }
}
service { name: "Empty_Service" }
source_code_info {
  location { path: 4 path: 0 span: 10 span: 0 span: 20 span: 1 leading_comments: " An item on a shelf.\n" trailing_comments: " trailing\n" leading_detached_comments: " detached\n" }
  location { path: 4 path: 0 path: 2 path: 0 span: 11 span: 2 span: 16 leading_comments: " The id.\n" }
  location { path: 6 path: 0 span: 30 span: 0 span: 40 span: 1 leading_comments: " Items.\n Second line.\n" }
  location { path: 6 path: 0 path: 2 path: 0 span: 31 span: 2 span: 40 leading_comments: " Gets one item.\n" }
  location { path: 5 path: 0 span: 25 span: 0 span: 29 span: 1 leading_comments: " Kinds.\n" }
}
)pb";

// Parses the text on the first call and hands out the same read-only message afterwards; a caller
// that wants to change it must work on a copy. Initialization of a local static is thread-safe, so
// concurrent first calls parse it once.
inline const google::protobuf::FileDescriptorProto& FixtureFile() {
  static const google::protobuf::FileDescriptorProto* file = [] {
    // Never deleted, so the reference stays valid even while other static objects are being
    // destroyed at exit.
    auto* f = new google::protobuf::FileDescriptorProto;
    // The bracketed [google.api.http] options are looked up among the extensions linked into the
    // program, so a binary without the generated code of google/api/annotations.proto fails here.
    // The text is a constant, so a parse failure means a broken build or edit, not bad input, and
    // aborting shows it at once.
    if (!google::protobuf::TextFormat::ParseFromString(kFixtureFileText, f)) std::abort();
    return f;
  }();
  return *file;
}

}  // namespace quarn::fuzz
