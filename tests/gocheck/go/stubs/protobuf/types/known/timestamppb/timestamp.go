// Package timestamppb stands in for the generated code of google/protobuf/timestamp.proto.
package timestamppb

type Timestamp struct {
	Seconds int64
	Nanos   int32
}
