package greeterv1

import (
	"context"
	"errors"
	"net/http"
	"reflect"
	"testing"

	quarn_api "go.quarn.dev/quarn/v3/api"
	quarn_client "go.quarn.dev/quarn/v3/client"
	quarn_server "go.quarn.dev/quarn/v3/server"
	emptypb "google.golang.org/protobuf/types/known/emptypb"
)

// A client that records its calls and the options of each.
type fakeRequest struct {
	service, endpoint string
	body              interface{}
}

func (r fakeRequest) Service() string   { return r.service }
func (r fakeRequest) Endpoint() string  { return r.endpoint }
func (r fakeRequest) Body() interface{} { return r.body }

type call struct {
	service, endpoint string
	values            map[string]interface{}
}

type fakeClient struct {
	calls  []call
	stream *fakeStream
}

func (c *fakeClient) NewRequest(service, endpoint string, req interface{}) quarn_client.Request {
	return fakeRequest{service, endpoint, req}
}

func (c *fakeClient) record(req quarn_client.Request, opts []quarn_client.CallOption) {
	var o quarn_client.CallOptions
	for _, opt := range opts {
		opt(&o)
	}
	c.calls = append(c.calls, call{req.Service(), req.Endpoint(), o.Values})
}

func (c *fakeClient) Call(ctx context.Context, req quarn_client.Request, rsp interface{}, opts ...quarn_client.CallOption) error {
	c.record(req, opts)
	if r, ok := rsp.(*HelloReply); ok {
		r.Message = "hi"
	}
	return nil
}

func (c *fakeClient) Stream(ctx context.Context, req quarn_client.Request, opts ...quarn_client.CallOption) (quarn_client.Stream, error) {
	c.record(req, opts)
	c.stream = &fakeStream{ctx: ctx}
	return c.stream, nil
}

// A stream that records what is sent and answers every Recv with a filled
// message; its log shows the order of the calls.
type fakeStream struct {
	ctx     context.Context
	log     []string
	recvErr error
}

func (s *fakeStream) Context() context.Context { return s.ctx }
func (s *fakeStream) Send(m interface{}) error {
	s.log = append(s.log, "send")
	return nil
}
func (s *fakeStream) Recv(m interface{}) error {
	s.log = append(s.log, "recv")
	if s.recvErr != nil {
		return s.recvErr
	}
	switch v := m.(type) {
	case *HelloRequest:
		v.Name = "n"
	case *HelloReply:
		v.Message = "m"
	case *UploadReply:
		v.Size = 3
	case *Chunk:
		v.Data = []byte("c")
	}
	return nil
}
func (s *fakeStream) Close() error {
	s.log = append(s.log, "close")
	return nil
}

// A server that keeps the registered handler and its options.
type fakeServer struct {
	handler interface{}
	options quarn_server.HandlerOptions
}

type fakeHandler struct{ h interface{} }

func (h fakeHandler) Name() string         { return "" }
func (h fakeHandler) Handler() interface{} { return h.h }

func (s *fakeServer) NewHandler(h interface{}, opts ...quarn_server.HandlerOption) quarn_server.Handler {
	s.handler = h
	for _, o := range opts {
		o(&s.options)
	}
	return fakeHandler{h}
}

func (s *fakeServer) Handle(h quarn_server.Handler) error { return nil }

// The service implementation behind the registered handler.
type impl struct{ log []string }

func (i *impl) SayHello(ctx context.Context, req *HelloRequest, rsp *HelloReply) error {
	rsp.Message = "hello " + req.Name
	return nil
}
func (i *impl) StreamOut(ctx context.Context, req *HelloRequest, s Greeter_StreamOutStream) error {
	i.log = append(i.log, "StreamOut "+req.Name)
	return s.Send(&HelloReply{})
}
func (i *impl) Chat(ctx context.Context, s Greeter_ChatStream) error {
	m, err := s.Recv()
	if err != nil {
		return err
	}
	i.log = append(i.log, "Chat "+m.Name)
	return s.Send(&HelloReply{})
}
func (i *impl) Upload(ctx context.Context, s Greeter_UploadStream) error {
	c, err := s.Recv()
	if err != nil {
		return err
	}
	i.log = append(i.log, "Upload "+string(c.Data))
	return s.SendAndClose(&UploadReply{Size: 1})
}
func (i *impl) Ping(ctx context.Context, req *emptypb.Empty, rsp *emptypb.Empty) error               { return nil }
func (i *impl) SayBye(ctx context.Context, req *HelloRequest, rsp *HelloReply) error { return nil }

func TestClientCalls(t *testing.T) {
	ctx := context.Background()
	c := &fakeClient{}
	svc := NewGreeterService("svc", c)

	rsp, err := svc.SayHello(ctx, &HelloRequest{Name: "a"})
	if err != nil || rsp.Message != "hi" {
		t.Fatalf("SayHello = %v, %v", rsp, err)
	}
	out, err := svc.StreamOut(ctx, &HelloRequest{})
	if err != nil {
		t.Fatal(err)
	}
	if m, err := out.Recv(); err != nil || m.Message != "m" {
		t.Fatalf("StreamOut Recv = %v, %v", m, err)
	}
	if got := c.stream.log; len(got) != 2 || got[0] != "send" || got[1] != "recv" {
		t.Errorf("server-streaming call: %v, want the request sent first", got)
	}
	up, err := svc.Upload(ctx)
	if err != nil {
		t.Fatal(err)
	}
	if err := up.Send(&Chunk{}); err != nil {
		t.Fatal(err)
	}
	if r, err := up.RecvAndClose(); err != nil || r.Size != 3 {
		t.Fatalf("RecvAndClose = %v, %v", r, err)
	}
	if got := c.stream.log; len(got) != 3 || got[1] != "recv" || got[2] != "close" {
		t.Errorf("client-streaming call: %v", got)
	}
	c.stream.recvErr = errors.New("boom")
	if r, err := up.RecvAndClose(); err == nil || r != nil {
		t.Errorf("RecvAndClose after a failed Recv = %v, %v", r, err)
	}
	chat, err := svc.Chat(ctx)
	if err != nil {
		t.Fatal(err)
	}
	if chat.Context() != ctx {
		t.Error("Chat stream has another context")
	}
	if _, err := svc.Ping(ctx, &emptypb.Empty{}); err != nil {
		t.Fatal(err)
	}

	want := []string{"Greeter.SayHello", "Greeter.StreamOut", "Greeter.Upload", "Greeter.Chat", "Greeter.Ping"}
	if len(c.calls) != len(want) {
		t.Fatalf("calls = %v", c.calls)
	}
	for i, w := range want {
		if c.calls[i].endpoint != w || c.calls[i].service != "svc" {
			t.Errorf("call %d = %s %s, want svc %s", i, c.calls[i].service, c.calls[i].endpoint, w)
		}
	}
	checkCallOptions(t, c.calls)
}

func TestRegisterHandler(t *testing.T) {
	srv := &fakeServer{}
	i := &impl{}
	if err := RegisterGreeterHandler(srv, i); err != nil {
		t.Fatal(err)
	}
	if len(srv.options.Endpoints) != len(NewGreeterEndpoints()) || len(srv.options.Endpoints) != 9 {
		t.Errorf("%d endpoints attached, want 9", len(srv.options.Endpoints))
	}
	for _, e := range srv.options.Endpoints {
		if ep := e.(*quarn_api.Endpoint); ep.Handler != "rpc" || len(ep.Path) != 1 {
			t.Errorf("endpoint %+v", ep)
		}
	}
	h := srv.handler
	// The framework sees a handler type named after the service.
	if typ := reflect.TypeOf(h); typ.Kind() != reflect.Ptr || typ.Elem().Name() != "Greeter" {
		t.Errorf("handler type %v, want a pointer to a type named Greeter", typ)
	}
	type unary interface {
		SayHello(context.Context, *HelloRequest, *HelloReply) error
	}
	type streaming interface {
		StreamOut(context.Context, quarn_server.Stream) error
		Chat(context.Context, quarn_server.Stream) error
		Upload(context.Context, quarn_server.Stream) error
	}
	u, ok := h.(unary)
	if !ok {
		t.Fatalf("handler %T lacks SayHello", h)
	}
	rsp := &HelloReply{}
	if err := u.SayHello(context.Background(), &HelloRequest{Name: "x"}, rsp); err != nil || rsp.Message != "hello x" {
		t.Errorf("SayHello = %q, %v", rsp.Message, err)
	}
	s, ok := h.(streaming)
	if !ok {
		t.Fatalf("handler %T lacks the streaming methods", h)
	}
	for _, run := range []func(context.Context, quarn_server.Stream) error{s.StreamOut, s.Chat, s.Upload} {
		st := &fakeStream{ctx: context.Background()}
		if err := run(context.Background(), st); err != nil {
			t.Fatal(err)
		}
	}
	want := []string{"StreamOut n", "Chat n", "Upload c"}
	for k := range want {
		if k >= len(i.log) || i.log[k] != want[k] {
			t.Fatalf("handler log = %v, want %v", i.log, want)
		}
	}
}

// A handler for the routers: one method per endpoint name, answering with
// the route name the request carries.
type routes struct{}

func (routes) SayHello(w http.ResponseWriter, r *http.Request)  { reply(w, r) }
func (routes) StreamOut(w http.ResponseWriter, r *http.Request) { reply(w, r) }
func (routes) Chat(w http.ResponseWriter, r *http.Request)      { reply(w, r) }
func (routes) Upload(w http.ResponseWriter, r *http.Request)    { reply(w, r) }
func (routes) Ping(w http.ResponseWriter, r *http.Request)      { reply(w, r) }
func (routes) SayBye(w http.ResponseWriter, r *http.Request)    { reply(w, r) }

type badRoutes struct{}

func (badRoutes) SayHello(n int) {}

func registerErrors() []struct {
	label string
	h     interface{}
	eps   []*quarn_api.Endpoint
	want  string
} {
	ep := func(name string) []*quarn_api.Endpoint {
		return []*quarn_api.Endpoint{{Name: name, Path: []string{"/x"}, Method: []string{"GET"}}}
	}
	return []struct {
		label string
		h     interface{}
		eps   []*quarn_api.Endpoint
		want  string
	}{
		{"nil handler", nil, nil, "handler has no methods: <nil>"},
		{"no methods", struct{}{}, nil, "handler has no methods: struct {}"},
		{"no dot", routes{}, ep("SayHello"), "invalid api.Endpoint name: SayHello"},
		{"dot first", routes{}, ep(".SayHello"), "invalid api.Endpoint name: .SayHello"},
		{"missing method", routes{}, ep("Greeter.Nope"), "invalid handler, method Nope not found"},
		{"wrong signature", badRoutes{}, ep("Greeter.SayHello"), "invalid handler: (func(int))"},
	}
}
