// Package anypb stands in for the generated code of google/protobuf/any.proto.
package anypb

type Any struct {
	TypeUrl string
	Value   []byte
}
