// Message types of library/v1/shelves.proto and books.proto, standing in
// for the code that protoc-gen-go would generate into the same package.
package libraryv1

type Shelf struct{ Name string }

type ShelfRequest struct{ Name string }

type Book struct{ Name string }

type BookRequest struct{ Name, Parent string }
