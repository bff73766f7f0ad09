// Package mux is a stand-in for the gorilla/mux router, with the calls the
// generated registration makes: paths compared as written, or a matcher
// function.
package mux

import (
	"context"
	"errors"
	"net/http"
	"strings"
)

// Router routes requests.
type Router struct {
	routes []*Route
}

// NewRouter makes an empty router.
func NewRouter() *Router { return &Router{} }

// RouteMatch is what a match found.
type RouteMatch struct {
	Vars map[string]string
}

// MatcherFunc matches a request.
type MatcherFunc func(*http.Request, *RouteMatch) bool

// Route is one registered route.
type Route struct {
	path    string
	matcher MatcherFunc
	methods []string
	name    string
	handler http.HandlerFunc
}

// NewRoute registers an empty route.
func (r *Router) NewRoute() *Route {
	rt := &Route{}
	r.routes = append(r.routes, rt)
	return rt
}

// HandleFunc registers a handler function for a path.
func (r *Router) HandleFunc(path string, f func(http.ResponseWriter, *http.Request)) *Route {
	return r.NewRoute().HandlerFunc(f).setPath(path)
}

func (r *Route) setPath(path string) *Route {
	r.path = path
	return r
}

// HandlerFunc sets the route's handler.
func (r *Route) HandlerFunc(f func(http.ResponseWriter, *http.Request)) *Route {
	r.handler = f
	return r
}

// MatcherFunc adds a matcher function.
func (r *Route) MatcherFunc(f MatcherFunc) *Route {
	r.matcher = f
	return r
}

// Methods limits the route to the given verbs.
func (r *Route) Methods(methods ...string) *Route {
	for i, m := range methods {
		methods[i] = strings.ToUpper(m)
	}
	r.methods = append(r.methods, methods...)
	return r
}

// Name names the route.
func (r *Route) Name(name string) *Route {
	r.name = name
	return r
}

// GetError is the error met in building the route.
func (r *Route) GetError() error { return nil }

// GetPathTemplate is the route's path as written.
func (r *Route) GetPathTemplate() (string, error) {
	if r.path == "" {
		return "", errors.New("mux: route doesn't have a path")
	}
	return r.path, nil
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

type varsKey struct{}

// Vars are the route variables of a request.
func Vars(r *http.Request) map[string]string {
	v, _ := r.Context().Value(varsKey{}).(map[string]string)
	return v
}

// ServeHTTP serves a request.
func (r *Router) ServeHTTP(w http.ResponseWriter, req *http.Request) {
	for _, rt := range r.routes {
		match := &RouteMatch{}
		if rt.matcher != nil && !rt.matcher(req, match) || rt.matcher == nil && rt.path != req.URL.Path {
			continue
		}
		for _, m := range rt.methods {
			if m == req.Method {
				rt.handler(w, req.WithContext(context.WithValue(req.Context(), varsKey{}, match.Vars)))
				return
			}
		}
	}
	http.NotFound(w, req)
}
