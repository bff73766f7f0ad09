// Message types of shop/api/shop.proto and shop/api/types.proto, standing
// in for the code that protoc-gen-go would generate into the same package.
package api

type Order struct {
	Id    string
	Lines []*Order_Line
}

// Order_Line is the nested Order.Line, named as protoc-gen-go names it.
type Order_Line struct {
	Sku   string
	Count int32
}

type Query struct{ Text string }

type Receipt struct{ Id string }
