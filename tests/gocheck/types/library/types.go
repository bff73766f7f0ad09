// Message types of library/v1/library.proto, case.proto and metric.proto,
// standing in for the code that protoc-gen-go would generate into the same
// package (proto3 optional fields as pointers).
package libraryv1

type Book struct {
	Name     string
	Title    string
	Isbn     *string
	Pages    *int32
	Editions []*Book_Edition
}

type Book_Edition struct{ Year *int32 }

type GetBookRequest struct{ Name string }

type ListBooksRequest struct {
	Parent    string
	PageSize  *int32
	PageToken string
}

type ListBooksResponse struct {
	Books         []*Book
	NextPageToken string
}

type DeleteBookRequest struct {
	Name string
	Etag *string
}

type ArchiveBooksRequest struct {
	Parent string
	Names  []string
}

type WatchShelfRequest struct {
	Name  string
	Since *int64
}

type ShelfEvent struct {
	Shelf  string
	Change interface{}
}

type NotFound struct{ Name string }

type Case struct {
	Id    string
	Label *string
}

type OpenCaseRequest struct {
	Case   *Case
	Urgent *bool
}

type GetMetricRequest struct {
	Name string
	Unit *string
}
