// Message types of shop/api/shop.proto and shop/api/types.proto, standing
// in for the code that protoc-gen-go would generate into the same package.
package api

type Order struct {
	Id    string
	Lines []*Line
}

// Line stands for the nested Order.Line, which the generated code names by
// its own name.
type Line struct {
	Sku   string
	Count int32
}

type Query struct{ Text string }

type Receipt struct{ Id string }
