// Package opsv1 stands in for protoc-gen-go's code of ops/v1/operation.proto,
// a package of the fixtures' own that services of other packages use.
package opsv1

type Operation struct {
	Name  string
	Done  bool
	Error *string
}

type GetOperationRequest struct{ Name string }

type Problem struct{ Detail string }
