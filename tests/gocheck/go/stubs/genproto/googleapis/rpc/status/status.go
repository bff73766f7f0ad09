// Package status stands in for the generated code of google/rpc/status.proto.
package status

import anypb "google.golang.org/protobuf/types/known/anypb"

type Status struct {
	Code    int32
	Message string
	Details []*anypb.Any
}
