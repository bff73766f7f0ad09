// Package p has a bit of everything.
package p

import (
	"fmt"
	b "bytes"
)

//go:build linux
type T[K comparable, V any] struct {
	a, b int // two
	m    map[K]V
	f    func(...int) (x int, err error)
}

func (t *T[K, V]) Get(k K) (V, bool) { v, ok := t.m[k]; return v, ok }

func main() {
	for i := 0; i < 3; i++ {
		switch x := i; {
		case x > 1:
			fmt.Println(b.NewBuffer(nil), x<<2|1)
		default:
			go func() { defer recover() }()
		}
	}
	select {
	case v := <-make(chan int):
		_ = v
	}
	var _ = []struct{ x int }{{1}, {2}}
	goto L
L:
}
