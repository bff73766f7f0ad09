// Package api is a stand-in for the quarn framework's endpoint metadata.
package api

import "go.quarn.dev/quarn/v3/server"

// Endpoint describes how one handler method is reached over HTTP.
type Endpoint struct {
	Name    string
	Path    []string
	Method  []string
	Body    string
	Stream  bool
	Handler string
}

// WithEndpoint attaches one endpoint record to a handler.
func WithEndpoint(e *Endpoint) server.HandlerOption {
	return func(o *server.HandlerOptions) {
		o.Endpoints = append(o.Endpoints, e)
	}
}
