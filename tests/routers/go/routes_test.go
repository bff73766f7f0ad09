// Shared by every fixture and both routers (the package clause is set by
// the run script): the services of the fixture are registered on one
// router, and requests are served through it. Every request built from an
// endpoint's path template must reach that endpoint's method with the
// variables the template names; requests that match no binding must get
// 404 or 405 and reach no method.
package routers

import (
	"fmt"
	"net/http"
	"net/http/httptest"
	"reflect"
	"strings"
	"testing"

	quarn_api "go.quarn.dev/quarn/v3/api"
)

// service is one service of the fixture: its name, a handler with one
// method per RPC, and its endpoint metadata.
type service struct {
	name string
	h    interface{}
	eps  []*quarn_api.Endpoint
}

// routeCase is one request: an empty want means that no method may be
// reached (404 or 405).
type routeCase struct {
	method, path, want string
	vars               map[string]string
}

// What the last request reached.
var reached struct {
	name string
	req  *http.Request
}

// hit is what every handler method calls with its endpoint's name.
func hit(w http.ResponseWriter, r *http.Request, name string) {
	reached.name, reached.req = name, r
	w.WriteHeader(http.StatusOK)
}

// sample builds a request path from a path template: every "*" becomes a
// distinct segment, every "**" two; vars holds what each variable matched.
func sample(tpl string) (path string, vars map[string]string) {
	n := 0
	wild := func(s string) string {
		var b strings.Builder
		for i := 0; i < len(s); i++ {
			switch {
			case strings.HasPrefix(s[i:], "**"):
				n++
				fmt.Fprintf(&b, "d%d/e%d", n, n)
				i++
			case s[i] == '*':
				n++
				fmt.Fprintf(&b, "s%d", n)
			default:
				b.WriteByte(s[i])
			}
		}
		return b.String()
	}
	vars = map[string]string{}
	var out strings.Builder
	for tpl != "" {
		open := strings.IndexByte(tpl, '{')
		if open < 0 {
			out.WriteString(wild(tpl))
			break
		}
		out.WriteString(wild(tpl[:open]))
		end := open + strings.IndexByte(tpl[open:], '}')
		name, pattern := tpl[open+1:end], "*"
		if eq := strings.IndexByte(name, '='); eq >= 0 {
			name, pattern = name[:eq], name[eq+1:]
		}
		vars[name] = wild(pattern)
		out.WriteString(vars[name])
		tpl = tpl[end+1:]
	}
	return out.String(), vars
}

func copyEndpoints(eps []*quarn_api.Endpoint) []quarn_api.Endpoint {
	var out []quarn_api.Endpoint
	for _, ep := range eps {
		c := *ep
		c.Path = append([]string(nil), ep.Path...)
		c.Method = append([]string(nil), ep.Method...)
		out = append(out, c)
	}
	return out
}

// Prefixes below which the router serves the endpoints: none, and that of
// a router mounted on another (chi) or of a subrouter (gorilla/mux), with a
// variable of the router's own.
var prefixes = []string{"", "/api", "/tenants/{tenant}"}

func TestRoutes(t *testing.T) {
	for _, prefix := range prefixes {
		testRoutes(t, prefix)
	}
}

func testRoutes(t *testing.T, prefix string) {
	router := newRouter(prefix)
	// What the prefix of a request is, and the variable it adds.
	at, extra := strings.Replace(prefix, "{tenant}", "t1", 1), map[string]string{}
	if at != prefix {
		extra["tenant"] = "t1"
	}
	// anyVars: the variables are not checked.
	type check struct {
		routeCase
		anyVars bool
	}
	var cases []check
	for _, s := range services() {
		before := copyEndpoints(s.eps)
		if err := router.register(s.h, s.eps); err != nil {
			t.Fatalf("Register %s: %v", s.name, err)
		}
		if !reflect.DeepEqual(copyEndpoints(s.eps), before) {
			t.Errorf("Register %s changed the endpoint metadata", s.name)
		}
		for _, ep := range s.eps {
			path, vars := sample(ep.Path[0])
			for _, m := range ep.Method {
				// Both routers route a verb as its upper-case form.
				m = strings.ToUpper(m)
				// A binding that one of the same endpoint and as specific takes
				// over (shadowed) still reaches the method, with that one's
				// variables.
				cases = append(cases, check{routeCase{m, path, ep.Name, vars}, shadowed[m+" "+ep.Path[0]]})
			}
		}
	}
	for _, c := range extraCases {
		cases = append(cases, check{c, false})
	}
	for _, c := range cases {
		reached.name, reached.req = "", nil
		w := httptest.NewRecorder()
		router.ServeHTTP(w, httptest.NewRequest(c.method, at+c.path, nil))
		label := c.method + " " + at + c.path
		if c.want == "" {
			if reached.name != "" || w.Code != http.StatusNotFound && w.Code != http.StatusMethodNotAllowed {
				t.Errorf("%s: status %d, reached %q; want 404 or 405 and no method", label, w.Code, reached.name)
			}
			continue
		}
		if reached.name != c.want || w.Code != http.StatusOK {
			t.Errorf("%s: status %d, reached %q; want %s", label, w.Code, reached.name, c.want)
			continue
		}
		want := map[string]string{}
		for k, v := range c.vars {
			want[k] = v
		}
		for k, v := range extra {
			want[k] = v
		}
		if got := routeVars(reached.req); !c.anyVars && !reflect.DeepEqual(got, want) {
			t.Errorf("%s: variables %v, want %v", label, got, want)
		}
		checkRoute(t, label, reached.req, c.want)
	}
}

type probe struct{}

func (probe) M(w http.ResponseWriter, r *http.Request) { hit(w, r, "P.M") }

// Templates that do not follow the path template syntax, and endpoints
// that cannot be routed: Register returns an error naming the endpoint
// and the path, and does not panic.
func TestRegisterRefusesMalformedTemplates(t *testing.T) {
	for _, path := range []string{
		"", "v1/x", "/", "/v1/", "/v1//x", "/v1/{name", "/v1/{name=projects/*", "/v1/{=x}", "/v1/{a..b}",
		"/v1/{a={b}}", "/v1/{a}/{a}", "/v1/**/x", "/v1/x:", "/v1/x:a/b", "/v1/a}b", "/v1/{a}x",
	} {
		ep := &quarn_api.Endpoint{Name: "P.M", Path: []string{path}, Method: []string{"GET"}}
		err := newRouter("").register(probe{}, []*quarn_api.Endpoint{ep})
		if err == nil || !strings.Contains(err.Error(), "P.M") || !strings.Contains(err.Error(), fmt.Sprintf("%q", path)) {
			t.Errorf("path %q: error %v, want one naming P.M and the path", path, err)
		}
	}
	for _, c := range []struct {
		label string
		ep    *quarn_api.Endpoint
		want  string
	}{
		{"no path", &quarn_api.Endpoint{Name: "P.M", Method: []string{"GET"}}, "endpoint P.M has no path"},
		{"empty verb", &quarn_api.Endpoint{Name: "P.M", Path: []string{"/v1/x"}, Method: []string{""}},
			`endpoint P.M: invalid HTTP method "" for path "/v1/x"`},
		{"verb with a space", &quarn_api.Endpoint{Name: "P.M", Path: []string{"/v1/x"}, Method: []string{"G T"}},
			`endpoint P.M: invalid HTTP method "G T" for path "/v1/x"`},
	} {
		err := newRouter("").register(probe{}, []*quarn_api.Endpoint{c.ep})
		if err == nil || err.Error() != c.want {
			t.Errorf("%s: error %v, want %q", c.label, err, c.want)
		}
	}
}
