// Package wrapperspb stands in for the generated code of google/protobuf/wrappers.proto.
package wrapperspb

type DoubleValue struct{ Value float64 }
type FloatValue struct{ Value float32 }
type Int64Value struct{ Value int64 }
type UInt64Value struct{ Value uint64 }
type Int32Value struct{ Value int32 }
type UInt32Value struct{ Value uint32 }
type BoolValue struct{ Value bool }
type StringValue struct{ Value string }
type BytesValue struct{ Value []byte }
