// Package middleware is a stand-in for chi's middleware package.
package middleware

import (
	"context"
	"net/http"
)

// WithValue stores a value in every request's context.
func WithValue(key, val interface{}) func(next http.Handler) http.Handler {
	return func(next http.Handler) http.Handler {
		return http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
			next.ServeHTTP(w, r.WithContext(context.WithValue(r.Context(), key, val)))
		})
	}
}
