// Package emptypb stands in for the generated code of google/protobuf/empty.proto.
package emptypb

type Empty struct{}
