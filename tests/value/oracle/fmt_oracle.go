// Reads "format<TAB>type<TAB>value" lines and writes, per line, the hex of
// fmt.Sprintf(format, value) (or of json.Marshal(value) for the format
// "json"). Types: int, uint64, f64 and f32 (IEEE bits in decimal), str
// (hex bytes), bool.
package main

import (
	"bufio"
	"encoding/hex"
	"encoding/json"
	"fmt"
	"math"
	"os"
	"strconv"
	"strings"
)

func main() {
	sc := bufio.NewScanner(os.Stdin)
	sc.Buffer(make([]byte, 1<<20), 1<<20)
	w := bufio.NewWriter(os.Stdout)
	defer w.Flush()
	for sc.Scan() {
		p := strings.SplitN(sc.Text(), "\t", 3)
		var v interface{}
		switch p[1] {
		case "int":
			n, _ := strconv.ParseInt(p[2], 10, 64)
			v = int(n)
		case "uint64":
			n, _ := strconv.ParseUint(p[2], 10, 64)
			v = n
		case "f64":
			n, _ := strconv.ParseUint(p[2], 10, 64)
			v = math.Float64frombits(n)
		case "f32":
			n, _ := strconv.ParseUint(p[2], 10, 32)
			v = math.Float32frombits(uint32(n))
		case "str":
			b, _ := hex.DecodeString(p[2])
			v = string(b)
		case "bool":
			v = p[2] == "true"
		}
		var out string
		if p[0] == "json" {
			b, err := json.Marshal(v)
			if err != nil {
				out = "ERR:" + err.Error()
			} else {
				out = string(b)
			}
		} else {
			out = fmt.Sprintf(p[0], v)
		}
		fmt.Fprintln(w, hex.EncodeToString([]byte(out)))
	}
}
