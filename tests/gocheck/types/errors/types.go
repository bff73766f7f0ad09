// Message types of errors/v1/types.proto, foo.proto and bar.proto, standing
// in for the code that protoc-gen-go would generate into the same package.
package errorsv1

type Thing struct {
	Name string
	Note *string
}

type GetThingRequest struct{ Name string }

type Shared struct{ Message string }

type BadInput struct{ Field string }

type Conflict struct{ Reason string }
