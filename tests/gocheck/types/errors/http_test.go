package errorsv1

import (
	"reflect"
	"testing"

	opsv1 "example.com/gocheck/ops/v1"
	status "google.golang.org/genproto/googleapis/rpc/status"
)

// The error maps hold a value of each response's error type, whichever
// package declares it; only the types of the calling file's own declaration
// get an Error method from it (a type of another file or package cannot).
func TestHTTPErrorMaps(t *testing.T) {
	want := map[string]map[string]interface{}{
		"Foo.GetThing": {"method": "GET", "path": "/v1/things/{name}", "errormap": map[string]interface{}{
			"400": &BadInput{}, "404": &status.Status{}, "409": &opsv1.Problem{}, "default": &Shared{}}},
		"Foo.WatchThings": nil,
		"FooService.PutThing": {"method": "PUT", "path": "/v1/things/{name}", "body": "*", "errormap": map[string]interface{}{
			"404": &status.Status{}, "409": &Conflict{}}},
		"FooService.WatchThings": nil,
		"Bar.Ping":               nil,
		"BarService.Ping":        {"method": "GET", "path": "/v1/ping"},
	}
	for _, c := range callAll(t) {
		if !reflect.DeepEqual(c.values, want[c.endpoint]) {
			t.Errorf("%s: call options %#v, want %#v", c.endpoint, c.values, want[c.endpoint])
		}
	}
	var _ error = &BadInput{}
	var _ error = &Conflict{}
	if _, ok := interface{}(&Shared{}).(error); ok {
		t.Errorf("Shared, declared in a file without services, has an Error method")
	}
}
