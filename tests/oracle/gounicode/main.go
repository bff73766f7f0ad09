// Command gounicode writes Go's view of every code point, for the
// differential tests of the case mapping and the case folding:
//
//	U lo hi          code points lo..hi (hexadecimal) are unassigned
//	C r up lo ti f…  r's ToUpper, ToLower, ToTitle and its SimpleFold orbit
//
// A "C" line is written only for code points that some mapping changes or
// whose orbit has more than one member; the rest map to themselves.
package main

import (
	"bufio"
	"fmt"
	"os"
	"unicode"
)

func assigned(r rune) bool {
	return unicode.In(r, unicode.L, unicode.M, unicode.N, unicode.P, unicode.S, unicode.Z, unicode.C)
}

func main() {
	w := bufio.NewWriter(os.Stdout)
	defer w.Flush()
	start := rune(-1)
	for r := rune(0); r <= unicode.MaxRune+1; r++ {
		if r <= unicode.MaxRune && !assigned(r) {
			if start < 0 {
				start = r
			}
			continue
		}
		if start >= 0 {
			fmt.Fprintf(w, "U %X %X\n", start, r-1)
			start = -1
		}
	}
	for r := rune(0); r <= unicode.MaxRune; r++ {
		up, lo, ti := unicode.ToUpper(r), unicode.ToLower(r), unicode.ToTitle(r)
		next := unicode.SimpleFold(r)
		if up == r && lo == r && ti == r && next == r {
			continue
		}
		fmt.Fprintf(w, "C %X %X %X %X", r, up, lo, ti)
		for f := r; ; {
			fmt.Fprintf(w, " %X", f)
			if f = unicode.SimpleFold(f); f == r {
				break
			}
		}
		fmt.Fprintln(w)
	}
}
