package libraryv1

import "net/http"

type shelfRoutes struct{}

func (shelfRoutes) GetShelf(w http.ResponseWriter, r *http.Request) { hit(w, r, "Shelf.GetShelf") }
func (shelfRoutes) ArchiveShelf(w http.ResponseWriter, r *http.Request) {
	hit(w, r, "Shelf.ArchiveShelf")
}

type bookRoutes struct{}

func (bookRoutes) GetBook(w http.ResponseWriter, r *http.Request)   { hit(w, r, "Book.GetBook") }
func (bookRoutes) ListBooks(w http.ResponseWriter, r *http.Request) { hit(w, r, "Book.ListBooks") }

type authorRoutes struct{}

func (authorRoutes) ListAuthors(w http.ResponseWriter, r *http.Request) {
	hit(w, r, "Author.ListAuthors")
}

// The services of both files on one router.
func services() []service {
	return []service{
		{"Shelf", shelfRoutes{}, NewShelfEndpoints()},
		{"Book", bookRoutes{}, NewBookEndpoints()},
		{"Author", authorRoutes{}, NewAuthorEndpoints()},
	}
}

type vars = map[string]string

// Patterns that differ only after a variable, from different files.
var extraCases = []routeCase{
	{"GET", "/v1/shelves/s1", "Shelf.GetShelf", vars{"name": "shelves/s1"}},
	{"POST", "/v1/shelves/s1:archive", "Shelf.ArchiveShelf", vars{"name": "shelves/s1"}},
	{"GET", "/v1/shelves/s1/books", "Book.ListBooks", vars{"parent": "shelves/s1"}},
	{"GET", "/v1/shelves/s1/authors", "Author.ListAuthors", vars{"parent": "shelves/s1"}},
	{"GET", "/v1/shelves/s1/books/b1", "Book.GetBook", vars{"name": "shelves/s1/books/b1"}},

	{"GET", "/v1/shelves/s1/readers", "", nil},
	{"GET", "/v1/shelves", "", nil},
	{"POST", "/v1/shelves/s1", "", nil},
}

// No binding here is taken by one registered before it.
var shadowed = map[string]bool{}
