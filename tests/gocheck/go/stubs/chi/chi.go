// Package chi is a stand-in for the chi router, with the calls the
// generated registration makes.
package chi

import "net/http"

// Router routes requests.
type Router interface {
	http.Handler
	With(middlewares ...func(http.Handler) http.Handler) Router
	MethodFunc(method, pattern string, h http.HandlerFunc)
}

// Mux is the router.
type Mux struct {
	middlewares []func(http.Handler) http.Handler
	routes      map[string]http.Handler
}

// NewRouter makes an empty router.
func NewRouter() *Mux { return &Mux{routes: map[string]http.Handler{}} }

// ServeHTTP serves a request.
func (mx *Mux) ServeHTTP(w http.ResponseWriter, r *http.Request) {
	if h, ok := mx.routes[r.Method+" "+r.URL.Path]; ok {
		h.ServeHTTP(w, r)
		return
	}
	http.NotFound(w, r)
}

// With returns a router whose routes pass through the middlewares.
func (mx *Mux) With(middlewares ...func(http.Handler) http.Handler) Router {
	if mx.routes == nil {
		mx.routes = map[string]http.Handler{}
	}
	mws := append(append([]func(http.Handler) http.Handler{}, mx.middlewares...), middlewares...)
	return &Mux{middlewares: mws, routes: mx.routes}
}

// MethodFunc routes one method and pattern to a handler function.
func (mx *Mux) MethodFunc(method, pattern string, h http.HandlerFunc) {
	if mx.routes == nil {
		mx.routes = map[string]http.Handler{}
	}
	var handler http.Handler = h
	for i := len(mx.middlewares) - 1; i >= 0; i-- {
		handler = mx.middlewares[i](handler)
	}
	mx.routes[method+" "+pattern] = handler
}
