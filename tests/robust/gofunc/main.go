// Go's regexp and fmt as black-box oracles for the robustness tests.
//
//	gofunc regexp < cases.json   cases: [{"p": base64, "s": base64}]
//	gofunc printf < cases.json   cases: [{"f": format, "args": [{"i": n} | {"f": x} | {"s": text}]}]
//
// Writes one JSON array: per regexp case {"err": compile error} or {"out":
// JSON of [match, findAll, replaceAll with "<${0}>", split]}; per printf case
// {"out": base64 of the output}.
package main

import (
	"encoding/base64"
	"encoding/json"
	"fmt"
	"os"
	"regexp"
)

type reCase struct {
	P, S string
}

type arg struct {
	I *int64   `json:"i"`
	F *float64 `json:"f"`
	S *string  `json:"s"`
}

type fmtCase struct {
	F    string
	Args []arg
}

type result struct {
	Err string `json:"err,omitempty"`
	Out string `json:"out"`
}

func decode(s string) string {
	b, err := base64.StdEncoding.DecodeString(s)
	if err != nil {
		panic(err)
	}
	return string(b)
}

func main() {
	var out []result
	switch os.Args[1] {
	case "regexp":
		var cases []reCase
		if err := json.NewDecoder(os.Stdin).Decode(&cases); err != nil {
			panic(err)
		}
		for _, c := range cases {
			p, s := decode(c.P), decode(c.S)
			re, err := regexp.Compile(p)
			if err != nil {
				out = append(out, result{Err: err.Error()})
				continue
			}
			b, err := json.Marshal([]interface{}{re.MatchString(s), re.FindAllString(s, -1),
				re.ReplaceAllString(s, "<${0}>"), re.Split(s, -1)})
			if err != nil {
				panic(err)
			}
			out = append(out, result{Out: string(b)})
		}
	case "printf":
		var cases []fmtCase
		if err := json.NewDecoder(os.Stdin).Decode(&cases); err != nil {
			panic(err)
		}
		for _, c := range cases {
			var args []interface{}
			for _, a := range c.Args {
				switch {
				case a.I != nil:
					args = append(args, int(*a.I))
				case a.F != nil:
					args = append(args, *a.F)
				default:
					args = append(args, *a.S)
				}
			}
			out = append(out, result{Out: base64.StdEncoding.EncodeToString([]byte(fmt.Sprintf(c.F, args...)))})
		}
	}
	if err := json.NewEncoder(os.Stdout).Encode(out); err != nil {
		panic(err)
	}
}
