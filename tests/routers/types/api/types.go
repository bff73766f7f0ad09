// Message types of api/v1/api.proto and more.proto (the e2e fixture of one
// Go package in two files), standing in for the code that protoc-gen-go
// would generate into the same package.
package apiv1

type Job struct {
	Name  string
	Owner *string
}

type GetJobRequest struct{ Name string }

type Line struct{ Text string }
