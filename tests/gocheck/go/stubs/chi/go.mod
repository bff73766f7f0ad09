module github.com/go-chi/chi/v4

go 1.19
