// The gorilla/mux side of routes_test.go: the real router, also as the
// subrouter of a path prefix; variables read with mux.Vars, routes found
// by name.
package routers

import (
	"net/http"
	"testing"

	mux "github.com/gorilla/mux"
	quarn_api "go.quarn.dev/quarn/v3/api"
)

// testRouter serves requests through its handler; the endpoints are
// registered on mux, a subrouter of the prefix when there is one.
type testRouter struct {
	http.Handler
	mux *mux.Router
}

func newRouter(prefix string) testRouter {
	r := mux.NewRouter()
	if prefix == "" {
		return testRouter{r, r}
	}
	return testRouter{r, r.PathPrefix(prefix).Subrouter()}
}

func (r testRouter) register(h interface{}, eps []*quarn_api.Endpoint) error {
	return Register(r.mux, h, eps)
}

func routeVars(req *http.Request) map[string]string {
	vars := map[string]string{}
	for k, v := range mux.Vars(req) {
		vars[k] = v
	}
	return vars
}

func checkRoute(t *testing.T, label string, req *http.Request, want string) {
	if route := mux.CurrentRoute(req); route == nil || route.GetName() != want {
		t.Errorf("%s: reached by route %v; want one named %s", label, route, want)
	}
}
