package p
//line x.go:5
P
