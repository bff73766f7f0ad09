// The module in which the generated code of every fixture is compiled and
// vetted. The framework, the routers and the well-known types' packages are
// small stand-ins under stubs/, written against what the generated code
// uses; nothing is downloaded. Packages of the fixtures' own that generated
// code imports (ops/v1, metric) stand in for protoc-gen-go's output.
module example.com/gocheck

go 1.19

replace (
	github.com/go-chi/chi => ./stubs/chi
	github.com/gorilla/mux => ./stubs/mux
	go.quarn.dev/quarn-http/v3 => ./stubs/quarn-http
	go.quarn.dev/quarn/v3 => ./stubs/quarn
	google.golang.org/genproto => ./stubs/genproto
	google.golang.org/protobuf => ./stubs/protobuf
)
