// Prints the comparison built-ins of Go 1.19 text/template on pairs of values;
// tests/value/compare_cases.inc keeps the basic-kind rows (go run compare.go).
package main

import (
	"bytes"
	"fmt"
	"strings"
	"text/template"
)

type T struct {
	A int
	B string
}

func main() {
	s := "x"
	t1 := &T{A: 1}
	data := map[string]interface{}{
		"i": 1, "in": -1, "i64": int64(1), "u": uint(1), "u8": uint8(255), "f": 1.0, "s": "x", "s2": "y", "b": true,
		"c": complex(1, 0), "p": &s, "np": (*string)(nil), "sl": []int{1}, "m": map[string]int{"a": 1},
		"t": T{A: 1}, "t2": T{A: 1}, "pt": t1, "pt2": t1, "nilif": nil,
	}
	names := []string{"i", "in", "i64", "u", "u8", "f", "s", "s2", "b", "c", "p", "np", "sl", "m", "t", "t2", "pt", "pt2", "nilif", "missing"}
	ops := []string{"eq", "lt", "le", "ne"}
	for _, op := range ops {
		for _, a := range names {
			for _, b := range names {
				src := fmt.Sprintf("{{%s .%s .%s}}", op, a, b)
				tm := template.Must(template.New("x").Parse(src))
				var buf bytes.Buffer
				err := tm.Execute(&buf, data)
				out := buf.String()
				if err != nil {
					e := err.Error()
					if i := strings.Index(e, "error calling "+op+": "); i >= 0 {
						e = e[i+len("error calling "+op+": "):]
					}
					out = "ERR:" + e
				}
				fmt.Printf("{\"%s\", \"%s\", \"%s\", %q},\n", op, a, b, out)
			}
		}
	}
	for _, src := range []string{"{{eq .i}}", "{{eq .i .f .u .i64}}", "{{eq .s .s2 .s}}", "{{eq .sl .sl}}", "{{eq .i .sl}}", "{{eq .missing .missing}}"} {
		tm := template.Must(template.New("x").Parse(src))
		var buf bytes.Buffer
		err := tm.Execute(&buf, data)
		out := buf.String()
		if err != nil {
			out = "ERR:" + err.Error()
		}
		fmt.Printf("// %s => %q\n", src, out)
	}
}
