// Package mux is a stand-in for the gorilla/mux router, with the calls the
// generated registration makes.
package mux

import "net/http"

// Router routes requests.
type Router struct {
	routes []*Route
}

// NewRouter makes an empty router.
func NewRouter() *Router { return &Router{} }

// Route is one registered route.
type Route struct {
	path    string
	methods []string
	name    string
	handler http.HandlerFunc
}

// HandleFunc registers a handler function for a path.
func (r *Router) HandleFunc(path string, f func(http.ResponseWriter, *http.Request)) *Route {
	rt := &Route{path: path, handler: f}
	r.routes = append(r.routes, rt)
	return rt
}

// Methods limits the route to the given verbs.
func (r *Route) Methods(methods ...string) *Route {
	r.methods = append(r.methods, methods...)
	return r
}

// Name names the route.
func (r *Route) Name(name string) *Route {
	r.name = name
	return r
}

// Get finds a route by name; nil when there is none.
func (r *Router) Get(name string) *Route {
	for _, rt := range r.routes {
		if rt.name == name {
			return rt
		}
	}
	return nil
}

// GetName is the route's name.
func (r *Route) GetName() string { return r.name }

// ServeHTTP serves a request.
func (r *Router) ServeHTTP(w http.ResponseWriter, req *http.Request) {
	for _, rt := range r.routes {
		if rt.path != req.URL.Path {
			continue
		}
		for _, m := range rt.methods {
			if m == req.Method {
				rt.handler(w, req)
				return
			}
		}
	}
	http.NotFound(w, req)
}
