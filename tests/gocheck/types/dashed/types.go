// Message types of dashed/dashed.proto, standing in for the code that
// protoc-gen-go would generate into the package it names svc_v1.
package svc_v1

type Ping struct{ Text string }

type Ping_Echo struct{ Text string }

type Errors struct{}

type Errors_Denied struct{ Why string }
