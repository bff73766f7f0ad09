// Go's regexp and fmt as black-box oracles for the robustness tests. One
// case per input line, one result per output line; texts in base64.
//
//	gofunc regexp   lines "PATTERN TEXT": "E error" when the pattern does not
//	                compile, else "O json" of [MatchString, FindAllString(-1),
//	                ReplaceAllString with "<${0}>", Split(-1)]
//	gofunc printf   lines "FORMAT ARG...", ARG "i:123" (int), "f:1.5"
//	                (float64) or "s:TEXT": "O output" of fmt.Sprintf
package main

import (
	"bufio"
	"encoding/base64"
	"encoding/json"
	"fmt"
	"os"
	"regexp"
	"strconv"
	"strings"
)

func decode(s string) string {
	b, err := base64.StdEncoding.DecodeString(s)
	if err != nil {
		panic(err)
	}
	return string(b)
}

func encode(s string) string { return base64.StdEncoding.EncodeToString([]byte(s)) }

func main() {
	in := bufio.NewScanner(os.Stdin)
	in.Buffer(make([]byte, 1<<20), 1<<26)
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	for in.Scan() {
		f := strings.Split(in.Text(), " ")
		switch os.Args[1] {
		case "regexp":
			p, s := decode(f[0]), decode(f[1])
			re, err := regexp.Compile(p)
			if err != nil {
				fmt.Fprintln(out, "E", encode(err.Error()))
				continue
			}
			b, err := json.Marshal([]interface{}{re.MatchString(s), re.FindAllString(s, -1),
				re.ReplaceAllString(s, "<${0}>"), re.Split(s, -1)})
			if err != nil {
				panic(err)
			}
			fmt.Fprintln(out, "O", encode(string(b)))
		case "printf":
			var args []interface{}
			for _, a := range f[1:] {
				switch a[:2] {
				case "i:":
					n, err := strconv.ParseInt(a[2:], 10, 64)
					if err != nil {
						panic(err)
					}
					args = append(args, int(n))
				case "f:":
					x, err := strconv.ParseFloat(a[2:], 64)
					if err != nil {
						panic(err)
					}
					args = append(args, x)
				default:
					args = append(args, decode(a[2:]))
				}
			}
			fmt.Fprintln(out, "O", encode(fmt.Sprintf(decode(f[0]), args...)))
		}
	}
}
