package libraryv1

import (
	"context"
	"reflect"
	"testing"

	opsv1 "example.com/gocheck/ops/v1"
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

// Every client of the package's three files, each method called once.
func callAll(t *testing.T) []call {
	ctx := context.Background()
	c := &fakeClient{}
	lib := NewLibraryService("lib", c)
	watch := NewShelfWatcherService("watch", c)
	imp := NewImportService("imp", c)
	cs := NewCaseService("case", c)
	met := NewMetricService("metric", c)
	var errs []error
	keep := func(_ interface{}, err error) { errs = append(errs, err) }
	keep(lib.GetBook(ctx, &GetBookRequest{}))
	keep(lib.ListBooks(ctx, &ListBooksRequest{}))
	keep(lib.DeleteBook(ctx, &DeleteBookRequest{}))
	keep(lib.ArchiveBooks(ctx, &ArchiveBooksRequest{}))
	keep(lib.Ping(ctx, &emptypb.Empty{}))
	keep(watch.WatchShelf(ctx, &WatchShelfRequest{}))
	keep(watch.Sync(ctx))
	keep(imp.ImportBooks(ctx))
	keep(imp.GetImport(ctx, &opsv1.GetOperationRequest{}))
	keep(cs.OpenCase(ctx, &OpenCaseRequest{}))
	keep(cs.ListCaseBooks(ctx, &Case{}))
	keep(met.GetMetric(ctx, &GetMetricRequest{}))
	keep(met.ListMetricDescriptors(ctx, &emptypb.Empty{}))
	keep(met.WriteMetrics(ctx))
	for i, err := range errs {
		if err != nil {
			t.Fatalf("call %d: %v", i, err)
		}
	}
	return c.calls
}

// The server side: each service's handler registers under its base name
// with its endpoint records, the local types of a keyword-named service
// included.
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

type caseImpl struct{}

func (caseImpl) OpenCase(ctx context.Context, req *OpenCaseRequest, rsp *Case) error {
	rsp.Id = "c1"
	return nil
}
func (caseImpl) ListCaseBooks(ctx context.Context, req *Case, s Case_ListCaseBooksStream) error {
	return s.Send(&Book{})
}

func TestRegistration(t *testing.T) {
	s := &fakeServer{}
	if err := RegisterCaseHandler(s, caseImpl{}); err != nil {
		t.Fatal(err)
	}
	h := s.handlers[0]
	if got := reflect.TypeOf(h).Elem().Name(); got != "Case" {
		t.Errorf("handler type %s, want Case", got)
	}
	m := reflect.ValueOf(h).MethodByName("OpenCase")
	rsp := &Case{}
	out := m.Call([]reflect.Value{reflect.ValueOf(context.Background()), reflect.ValueOf(&OpenCaseRequest{}), reflect.ValueOf(rsp)})
	if !out[0].IsNil() || rsp.Id != "c1" {
		t.Errorf("OpenCase through the registered handler: %v, %+v", out[0], rsp)
	}
	if n := len(s.options[0].Endpoints); n != 1 {
		t.Errorf("Case endpoints: %d, want 1", n)
	}
}

func TestEndpoints(t *testing.T) {
	type ep struct {
		name, method, path, body string
		stream                   bool
	}
	flat := func(eps []*quarn_api.Endpoint) (out []ep) {
		for _, e := range eps {
			out = append(out, ep{e.Name, e.Method[0], e.Path[0], e.Body, e.Stream})
		}
		return out
	}
	cases := []struct {
		service string
		got     []*quarn_api.Endpoint
		want    []ep
	}{
		{"Library", NewLibraryEndpoints(), []ep{
			{"Library.GetBook", "GET", "/v1/{name=shelves/*/books/*}", "", false},
			{"Library.GetBook", "GET", "/v1/books/{name}", "", false},
			{"Library.GetBook", "POST", "/v1/books:get", "*", false},
			{"Library.DeleteBook", "DELETE", "/v1/{name=shelves/*/books/*}", "", false},
			{"Library.ArchiveBooks", "POST", "/v1/{parent=shelves/*}/books:archive", "*", false},
		}},
		{"ShelfWatcher", NewShelfWatcherEndpoints(), []ep{
			{"ShelfWatcher.WatchShelf", "GET", "/v1/{name=shelves/*}:watch", "", true},
		}},
		{"Import", NewImportEndpoints(), []ep{
			{"Import.ImportBooks", "POST", "/v1/books:import", "*", true},
			{"Import.GetImport", "GET", "/v1/{name=imports/*}", "", false},
		}},
		{"Metric", NewMetricEndpoints(), []ep{
			{"Metric.GetMetric", "GET", "/v1/metrics/{name}", "", false},
		}},
	}
	for _, c := range cases {
		if got := flat(c.got); !reflect.DeepEqual(got, c.want) {
			t.Errorf("%s endpoints:\n got %v\nwant %v", c.service, got, c.want)
		}
	}
}

func TestClientCalls(t *testing.T) {
	var names []string
	for _, c := range callAll(t) {
		names = append(names, c.endpoint)
	}
	want := []string{"Library.GetBook", "Library.ListBooks", "Library.DeleteBook", "Library.ArchiveBooks", "Library.Ping",
		"ShelfWatcher.WatchShelf", "ShelfWatcher.Sync", "Import.ImportBooks", "Import.GetImport",
		"Case.OpenCase", "Case.ListCaseBooks", "Metric.GetMetric", "Metric.ListMetricDescriptors", "Metric.WriteMetrics"}
	if !reflect.DeepEqual(names, want) {
		t.Errorf("calls %v, want %v", names, want)
	}
}
