// Package durationpb stands in for the generated code of google/protobuf/duration.proto.
package durationpb

type Duration struct {
	Seconds int64
	Nanos   int32
}
