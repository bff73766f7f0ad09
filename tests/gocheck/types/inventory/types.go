// Message types of inventory/inventory.proto, standing in for the code that
// protoc-gen-go would generate into the same package.
package inventory_v1

type Item struct{ Sku string }

type Summary struct{ Total int64 }
