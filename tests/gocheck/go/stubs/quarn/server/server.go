// Package server is a stand-in for the quarn framework's server.
package server

import "context"

// Stream is the server side of a streaming call.
type Stream interface {
	Context() context.Context
	Send(interface{}) error
	Recv(interface{}) error
	Close() error
}

// Handler is a registered handler value.
type Handler interface {
	Name() string
	Handler() interface{}
}

// HandlerOptions are the settings of a handler.
type HandlerOptions struct {
	Endpoints []interface{}
}

// HandlerOption changes the settings of a handler.
type HandlerOption func(*HandlerOptions)

// Options are the settings of a server.
type Options struct{}

// Option changes the settings of a server.
type Option func(*Options)

// Server serves handlers.
type Server interface {
	NewHandler(h interface{}, opts ...HandlerOption) Handler
	Handle(h Handler) error
}
