// Package structpb stands in for the generated code of google/protobuf/struct.proto.
package structpb

type Struct struct{ Fields map[string]*Value }

type Value struct{ Kind interface{} }

type ListValue struct{ Values []*Value }
