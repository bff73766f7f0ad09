// Message types of greeter/v1/greeter.proto, standing in for the code that
// protoc-gen-go would generate into the same package.
package greeterv1

type HelloRequest struct{ Name string }

type HelloReply struct{ Message string }

type Chunk struct{ Data []byte }

type UploadReply struct{ Size int64 }

type NotFound struct{ What string }

type Denied struct{ Reason string }

type Status struct{ Code int32 }
