// The module in which the generated code of every fixture is compiled and
// vetted. The framework and the routers are small stand-ins under stubs/,
// written against what the generated code uses; nothing is downloaded.
module example.com/gocheck

go 1.19

replace (
	github.com/go-chi/chi => ./stubs/chi
	github.com/gorilla/mux => ./stubs/mux
	go.quarn.dev/quarn-http/v3 => ./stubs/quarn-http
	go.quarn.dev/quarn/v3 => ./stubs/quarn
)
