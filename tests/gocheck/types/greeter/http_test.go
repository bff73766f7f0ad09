package greeterv1

import (
	"net/http"
	"net/http/httptest"
	"reflect"
	"strings"
	"testing"

	mux "github.com/gorilla/mux"
)

func reply(w http.ResponseWriter, r *http.Request) { w.Write([]byte(r.Method + " " + r.URL.Path)) }

func checkCallOptions(t *testing.T, calls []call) {
	want := map[string]map[string]interface{}{
		"Greeter.SayHello": {"method": "GET", "path": "/v1/hello/{name}",
			"errormap": map[string]interface{}{"404": &NotFound{}, "500": &NotFound{}}},
		"Greeter.StreamOut": {"method": "POST", "path": "/v1/out", "body": "*"},
		"Greeter.Upload": {"method": "POST", "path": "/v1/upload", "body": "*",
			"errormap": map[string]interface{}{"403": &Denied{}, "default": &Status{}}},
		"Greeter.Chat": {"method": "HEAD", "path": "/v1/chat"},
		"Greeter.Ping": {"method": "GET", "path": "/v1/ping"},
	}
	for _, c := range calls {
		if !reflect.DeepEqual(c.values, want[c.endpoint]) {
			t.Errorf("%s: call options %#v, want %#v", c.endpoint, c.values, want[c.endpoint])
		}
	}
	var _ error = &NotFound{}
	if got := (&Denied{Reason: "r"}).Error(); !strings.Contains(got, `Reason:"r"`) {
		t.Errorf("Denied.Error() = %q", got)
	}
}

func TestGorillaRegister(t *testing.T) {
	for _, c := range registerErrors() {
		err := Register(mux.NewRouter(), c.h, c.eps)
		if err == nil || !strings.HasPrefix(err.Error(), c.want) {
			t.Errorf("%s: error %v, want %q", c.label, err, c.want)
		}
	}
	r := mux.NewRouter()
	if err := Register(r, routes{}, NewGreeterEndpoints()); err != nil {
		t.Fatal(err)
	}
	for _, name := range []string{"Greeter.SayHello", "Greeter.StreamOut", "Greeter.Chat", "Greeter.Upload", "Greeter.Ping", "Greeter.SayBye"} {
		if r.Get(name) == nil {
			t.Errorf("no route named %s", name)
		}
	}
	for _, c := range []struct{ method, path string }{
		{"GET", "/v1/hello/{name}"}, {"POST", "/v1/hello"}, {"HEAD", "/v1/chat"}, {"DELETE", "/v1/bye/{name}"},
	} {
		w := httptest.NewRecorder()
		r.ServeHTTP(w, httptest.NewRequest(c.method, c.path, nil))
		if w.Code != 200 || w.Body.String() != c.method+" "+c.path {
			t.Errorf("%s %s: %d %q", c.method, c.path, w.Code, w.Body.String())
		}
	}
}
