// Reads "format<TAB>type<TAB>value" lines and writes, per line, the hex of
// fmt.Sprintf(format, value) (or of json.Marshal(value) for the format
// "json"). Types: int, uint64, f64 and f32 (IEEE bits in decimal), str
// (hex bytes), bool, and composites: ints (comma-separated []int), strs
// ([]string of hex), bytes ([]byte of hex), any ([]interface{} of
// ";"-separated type:value items), msi (map[string]int of hexkey=n),
// t / pt (T{A, B} or &T{A, B} as n,hex), st / pst (St{N} or &St{N}), err;
// "args" passes the ";"-separated type:value items as separate arguments.
package main

import (
	"bufio"
	"encoding/hex"
	"encoding/json"
	"errors"
	"fmt"
	"math"
	"os"
	"strconv"
	"strings"
)

type T struct {
	A int
	B string
}

type St struct{ N int }

func (s St) String() string { return "st" + strconv.Itoa(s.N) }

func unhex(s string) string {
	b, _ := hex.DecodeString(s)
	return string(b)
}

func parse(kind, text string) interface{} {
	switch kind {
	case "int":
		n, _ := strconv.ParseInt(text, 10, 64)
		return int(n)
	case "uint64":
		n, _ := strconv.ParseUint(text, 10, 64)
		return n
	case "f64":
		n, _ := strconv.ParseUint(text, 10, 64)
		return math.Float64frombits(n)
	case "f32":
		n, _ := strconv.ParseUint(text, 10, 32)
		return math.Float32frombits(uint32(n))
	case "str":
		return unhex(text)
	case "bool":
		return text == "true"
	case "nil":
		return nil
	case "ints":
		out := []int{}
		for _, x := range strings.Split(text, ",") {
			if x != "" {
				n, _ := strconv.Atoi(x)
				out = append(out, n)
			}
		}
		return out
	case "strs":
		out := []string{}
		for _, x := range strings.Split(text, ",") {
			if x != "" {
				out = append(out, unhex(x))
			}
		}
		return out
	case "bytes":
		return []byte(unhex(text))
	case "any":
		out := []interface{}{}
		for _, x := range strings.Split(text, ";") {
			if x != "" {
				kv := strings.SplitN(x, ":", 2)
				out = append(out, parse(kv[0], kv[1]))
			}
		}
		return out
	case "msi":
		out := map[string]int{}
		for _, x := range strings.Split(text, ",") {
			if x != "" {
				kv := strings.SplitN(x, "=", 2)
				n, _ := strconv.Atoi(kv[1])
				out[unhex(kv[0])] = n
			}
		}
		return out
	case "t", "pt":
		kv := strings.SplitN(text, ",", 2)
		n, _ := strconv.Atoi(kv[0])
		t := T{A: n, B: unhex(kv[1])}
		if kind == "pt" {
			return &t
		}
		return t
	case "st":
		n, _ := strconv.Atoi(text)
		return St{N: n}
	case "pst":
		n, _ := strconv.Atoi(text)
		return &St{N: n}
	case "err":
		return errors.New(unhex(text))
	}
	return nil
}

func main() {
	sc := bufio.NewScanner(os.Stdin)
	sc.Buffer(make([]byte, 1<<20), 1<<20)
	w := bufio.NewWriter(os.Stdout)
	defer w.Flush()
	for sc.Scan() {
		p := strings.SplitN(sc.Text(), "\t", 3)
		v := parse(p[1], p[2])
		var out string
		if p[0] == "json" || p[0] == "jsoni" {
			b, err := json.Marshal(v)
			if p[0] == "jsoni" {
				b, err = json.MarshalIndent(v, "", "  ")
			}
			if err != nil {
				out = "ERR:" + err.Error()
			} else {
				out = string(b)
			}
		} else if p[1] == "args" {
			var args []interface{}
			for _, x := range strings.Split(p[2], ";") {
				if x != "" {
					kv := strings.SplitN(x, ":", 2)
					args = append(args, parse(kv[0], kv[1]))
				}
			}
			out = fmt.Sprintf(p[0], args...)
		} else {
			out = fmt.Sprintf(p[0], v)
		}
		fmt.Fprintln(w, hex.EncodeToString([]byte(out)))
	}
}
