// Package client is a stand-in for the quarn framework's client.
package client

import "context"

// Request is one call to a service endpoint.
type Request interface {
	Service() string
	Endpoint() string
	Body() interface{}
}

// Stream is the client side of a streaming call.
type Stream interface {
	Context() context.Context
	Send(interface{}) error
	Recv(interface{}) error
	Close() error
}

// CallOptions are the settings of one call.
type CallOptions struct {
	Values map[string]interface{}
}

// CallOption changes the settings of one call.
type CallOption func(*CallOptions)

// Options are the settings of a client.
type Options struct{}

// Option changes the settings of a client.
type Option func(*Options)

// Client calls services.
type Client interface {
	NewRequest(service, endpoint string, req interface{}) Request
	Call(ctx context.Context, req Request, rsp interface{}, opts ...CallOption) error
	Stream(ctx context.Context, req Request, opts ...CallOption) (Stream, error)
}
