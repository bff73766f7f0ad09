// Package fieldmaskpb stands in for the generated code of google/protobuf/field_mask.proto.
package fieldmaskpb

type FieldMask struct{ Paths []string }
