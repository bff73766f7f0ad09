package greeterv1

import (
	"net/http"
	"net/http/httptest"
	"strings"
	"testing"

	chi "github.com/go-chi/chi"
)

func reply(w http.ResponseWriter, r *http.Request) {
	name, ok := RouteName(r.Context())
	if !ok {
		name = "no route name"
	}
	w.Write([]byte(name))
}

func checkCallOptions(t *testing.T, calls []call) {
	for _, c := range calls {
		if len(c.values) != 0 {
			t.Errorf("%s: call options %v, want none", c.endpoint, c.values)
		}
	}
}

func TestChiRegister(t *testing.T) {
	for _, c := range registerErrors() {
		err := Register(chi.NewRouter(), c.h, c.eps)
		if err == nil || !strings.HasPrefix(err.Error(), c.want) {
			t.Errorf("%s: error %v, want %q", c.label, err, c.want)
		}
	}
	r := chi.NewRouter()
	if err := Register(r, routes{}, NewGreeterEndpoints()); err != nil {
		t.Fatal(err)
	}
	for _, c := range []struct{ method, path, want string }{
		{"GET", "/v1/hello/{name}", "Greeter.SayHello"},
		{"POST", "/v1/hello", "Greeter.SayHello"},
		{"HEAD", "/v1/chat", "Greeter.Chat"},
		{"DELETE", "/v1/bye/{name}", "Greeter.SayBye"},
	} {
		w := httptest.NewRecorder()
		r.ServeHTTP(w, httptest.NewRequest(c.method, c.path, nil))
		if w.Code != 200 || w.Body.String() != c.want {
			t.Errorf("%s %s: %d %q, want %q", c.method, c.path, w.Code, w.Body.String(), c.want)
		}
	}
}
