// Go package and identifier naming, and the plain string helpers of the
// function map, over ordinary C++ types.
#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <string>
#include <string_view>
#include <vector>

namespace quarn::helpers {

// go_package when set and non-empty (as written, alias included), else the
// proto package (even if empty), else "".
std::string GoPkg(const google::protobuf::FileDescriptorProto& f);
// The part of GoPkg after its last "/".
std::string GoPkgLastElement(const google::protobuf::FileDescriptorProto& f);
// The part of a dotted name after its last ".".
std::string ShortType(std::string_view s);
// The second "."-separated part, or "" when s has no ".".
std::string GetPackageTypeName(std::string_view s);

// Go-style "ID" rules applied to the normalised form `formatted` of `base`.
std::string FormatID(std::string_view base, std::string_view formatted);
std::string GoNormalize(std::string_view s);
std::string LowerGoNormalize(std::string_view s);

// s split at every sep (an empty sep: into UTF-8 characters), empty parts
// dropped.
std::vector<std::string> SplitArray(std::string_view sep, std::string_view s);
// "a", "b" with the outer quotes; "" for an empty list.
std::string JoinQuotes(const std::vector<std::string>& list);

}  // namespace quarn::helpers
