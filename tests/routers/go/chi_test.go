// The chi side of routes_test.go: the real router, also mounted below a
// prefix on another; variables read with chi.URLParam, the route name with
// RouteName.
package routers

import (
	"net/http"
	"testing"

	chi "github.com/go-chi/chi"
	quarn_api "go.quarn.dev/quarn/v3/api"
)

// testRouter serves requests through its handler; the endpoints are
// registered on mux, mounted below the prefix when there is one.
type testRouter struct {
	http.Handler
	mux *chi.Mux
}

func newRouter(prefix string) testRouter {
	r := chi.NewRouter()
	if prefix == "" {
		return testRouter{r, r}
	}
	root := chi.NewRouter()
	root.Mount(prefix, r)
	return testRouter{root, r}
}

func (r testRouter) register(h interface{}, eps []*quarn_api.Endpoint) error {
	return Register(r.mux, h, eps)
}

// routeVars are the request's URL parameters but chi's own "*", each read
// through chi.URLParam.
func routeVars(req *http.Request) map[string]string {
	vars := map[string]string{}
	for _, k := range chi.RouteContext(req.Context()).URLParams.Keys {
		if k != "*" {
			vars[k] = chi.URLParam(req, k)
		}
	}
	return vars
}

func checkRoute(t *testing.T, label string, req *http.Request, want string) {
	if name, ok := RouteName(req.Context()); !ok || name != want {
		t.Errorf("%s: RouteName %q, %v; want %s", label, name, ok, want)
	}
}
