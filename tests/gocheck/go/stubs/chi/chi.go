// Package chi is a stand-in for the chi router, with the calls the
// generated registration makes: routes by exact pattern or by a pattern
// ending in "/*", whose rest is the URL parameter "*".
package chi

import (
	"context"
	"net/http"
	"strings"
)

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

// RouteParams are the URL parameters of a routed request.
type RouteParams struct {
	Keys, Values []string
}

// Add appends a URL parameter.
func (s *RouteParams) Add(key, value string) {
	s.Keys = append(s.Keys, key)
	s.Values = append(s.Values, value)
}

// Context is the routing state of a request.
type Context struct {
	URLParams RouteParams
}

// URLParam is the last value of the parameter key.
func (x *Context) URLParam(key string) string {
	for i := len(x.URLParams.Keys) - 1; i >= 0; i-- {
		if x.URLParams.Keys[i] == key {
			return x.URLParams.Values[i]
		}
	}
	return ""
}

type ctxKey struct{}

// RouteContext is the routing state of a request being routed.
func RouteContext(ctx context.Context) *Context {
	c, _ := ctx.Value(ctxKey{}).(*Context)
	return c
}

// URLParam is the value of a URL parameter of the request.
func URLParam(r *http.Request, key string) string {
	if c := RouteContext(r.Context()); c != nil {
		return c.URLParam(key)
	}
	return ""
}

// RegisterMethod makes a method routable.
func RegisterMethod(method string) {}

// NotFoundHandler answers requests that no route matches.
func (mx *Mux) NotFoundHandler() http.HandlerFunc { return http.NotFound }

// MethodNotAllowedHandler answers requests whose path a route of another
// method matches.
func (mx *Mux) MethodNotAllowedHandler() http.HandlerFunc {
	return func(w http.ResponseWriter, r *http.Request) { w.WriteHeader(http.StatusMethodNotAllowed) }
}

// ServeHTTP serves a request: an exact pattern first, then the longest
// pattern "prefix/*" below which the path lies.
func (mx *Mux) ServeHTTP(w http.ResponseWriter, r *http.Request) {
	rctx := &Context{}
	r = r.WithContext(context.WithValue(r.Context(), ctxKey{}, rctx))
	if h, ok := mx.routes[r.Method+" "+r.URL.Path]; ok {
		h.ServeHTTP(w, r)
		return
	}
	best := ""
	for key := range mx.routes {
		prefix := strings.TrimSuffix(strings.TrimPrefix(key, r.Method+" "), "*")
		if strings.HasPrefix(key, r.Method+" ") && strings.HasSuffix(key, "/*") &&
			strings.HasPrefix(r.URL.Path, prefix) && len(key) > len(best) {
			best = key
		}
	}
	if best != "" {
		prefix := strings.TrimSuffix(strings.TrimPrefix(best, r.Method+" "), "*")
		rctx.URLParams.Add("*", strings.TrimPrefix(r.URL.Path, prefix))
		mx.routes[best].ServeHTTP(w, r)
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
