package errorsv1

import (
	"context"
	"reflect"
	"testing"

	quarn_api "go.quarn.dev/quarn/v3/api"
	quarn_client "go.quarn.dev/quarn/v3/client"
	quarn_server "go.quarn.dev/quarn/v3/server"
	emptypb "google.golang.org/protobuf/types/known/emptypb"
)

// A client that records the endpoint and the options of every call.
type fakeRequest struct{ service, endpoint string }

func (r fakeRequest) Service() string   { return r.service }
func (r fakeRequest) Endpoint() string  { return r.endpoint }
func (r fakeRequest) Body() interface{} { return nil }

type call struct {
	endpoint string
	values   map[string]interface{}
}

type fakeClient struct{ calls []call }

func (c *fakeClient) NewRequest(service, endpoint string, req interface{}) quarn_client.Request {
	return fakeRequest{service, endpoint}
}

func (c *fakeClient) record(req quarn_client.Request, opts []quarn_client.CallOption) {
	var o quarn_client.CallOptions
	for _, opt := range opts {
		opt(&o)
	}
	c.calls = append(c.calls, call{req.Endpoint(), o.Values})
}

func (c *fakeClient) Call(ctx context.Context, req quarn_client.Request, rsp interface{}, opts ...quarn_client.CallOption) error {
	c.record(req, opts)
	return nil
}

func (c *fakeClient) Stream(ctx context.Context, req quarn_client.Request, opts ...quarn_client.CallOption) (quarn_client.Stream, error) {
	c.record(req, opts)
	return fakeStream{ctx}, nil
}

type fakeStream struct{ ctx context.Context }

func (s fakeStream) Context() context.Context { return s.ctx }
func (s fakeStream) Send(m interface{}) error { return nil }
func (s fakeStream) Recv(m interface{}) error { return nil }
func (s fakeStream) Close() error             { return nil }

// Every client of the package's two files with services, each method
// called once.
func callAll(t *testing.T) []call {
	ctx := context.Background()
	c := &fakeClient{}
	foo := NewFooService("foo", c)
	fooService := NewFooServiceService("fooService", c)
	bar := NewBarService("bar", c)
	barService := NewBarServiceService("barService", c)
	var errs []error
	keep := func(_ interface{}, err error) { errs = append(errs, err) }
	keep(foo.GetThing(ctx, &GetThingRequest{}))
	keep(foo.WatchThings(ctx, &GetThingRequest{}))
	keep(fooService.PutThing(ctx, &Thing{}))
	keep(fooService.WatchThings(ctx))
	keep(bar.Ping(ctx, &emptypb.Empty{}))
	keep(barService.Ping(ctx, &emptypb.Empty{}))
	for i, err := range errs {
		if err != nil {
			t.Fatalf("call %d: %v", i, err)
		}
	}
	return c.calls
}

func TestClientCalls(t *testing.T) {
	var names []string
	for _, c := range callAll(t) {
		names = append(names, c.endpoint)
	}
	want := []string{"Foo.GetThing", "Foo.WatchThings", "FooService.PutThing", "FooService.WatchThings",
		"Bar.Ping", "BarService.Ping"}
	if !reflect.DeepEqual(names, want) {
		t.Errorf("calls %v, want %v", names, want)
	}
}

// The server side: services whose names less "Service" are equal register
// under distinct names, each with its own endpoint records.
type fakeServer struct {
	handlers []interface{}
	options  []quarn_server.HandlerOptions
}

type fakeHandler struct{ h interface{} }

func (h fakeHandler) Name() string         { return "" }
func (h fakeHandler) Handler() interface{} { return h.h }

func (s *fakeServer) NewHandler(h interface{}, opts ...quarn_server.HandlerOption) quarn_server.Handler {
	var o quarn_server.HandlerOptions
	for _, opt := range opts {
		opt(&o)
	}
	s.handlers = append(s.handlers, h)
	s.options = append(s.options, o)
	return fakeHandler{h}
}

func (s *fakeServer) Handle(h quarn_server.Handler) error { return nil }

type pinger struct{}

func (pinger) Ping(ctx context.Context, req *emptypb.Empty, rsp *emptypb.Empty) error { return nil }

type fooImpl struct{}

func (fooImpl) GetThing(ctx context.Context, req *GetThingRequest, rsp *Thing) error { return nil }
func (fooImpl) WatchThings(ctx context.Context, req *GetThingRequest, s Foo_WatchThingsStream) error {
	return nil
}

type fooServiceImpl struct{}

func (fooServiceImpl) PutThing(ctx context.Context, req *Thing, rsp *Thing) error { return nil }
func (fooServiceImpl) WatchThings(ctx context.Context, s FooService_WatchThingsStream) error {
	return nil
}

func TestRegistration(t *testing.T) {
	s := &fakeServer{}
	for _, err := range []error{
		RegisterFooHandler(s, fooImpl{}),
		RegisterFooServiceHandler(s, fooServiceImpl{}),
		RegisterBarHandler(s, pinger{}),
		RegisterBarServiceHandler(s, pinger{}),
	} {
		if err != nil {
			t.Fatal(err)
		}
	}
	var names []string
	var counts []int
	for i, h := range s.handlers {
		names = append(names, reflect.TypeOf(h).Elem().Name())
		counts = append(counts, len(s.options[i].Endpoints))
	}
	if want := []string{"Foo", "FooService", "Bar", "BarService"}; !reflect.DeepEqual(names, want) {
		t.Errorf("handler types %v, want %v", names, want)
	}
	if want := []int{1, 1, 0, 1}; !reflect.DeepEqual(counts, want) {
		t.Errorf("endpoint counts %v, want %v", counts, want)
	}
	var eps []string
	for _, e := range append(append(NewFooEndpoints(), NewFooServiceEndpoints()...), NewBarServiceEndpoints()...) {
		eps = append(eps, e.Name+" "+e.Method[0]+" "+e.Path[0])
	}
	want := []string{"Foo.GetThing GET /v1/things/{name}", "FooService.PutThing PUT /v1/things/{name}",
		"BarService.Ping GET /v1/ping"}
	if !reflect.DeepEqual(eps, want) {
		t.Errorf("endpoints %v, want %v", eps, want)
	}
	var _ []*quarn_api.Endpoint = NewBarEndpoints()
}
