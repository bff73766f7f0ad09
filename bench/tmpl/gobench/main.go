// Command gobench times Go's text/template on the benchmark template and
// data set: parse plus execute, and execute alone, with the bytes allocated
// per execution. Output: one line per measure, "name ns/op bytes/op".
// With ITERATIONS 0 it prints the rendered output instead.
package main

import (
	"bytes"
	"encoding/json"
	"fmt"
	"os"
	"runtime"
	"strconv"
	"testing"
	"text/template"
)

func main() {
	if len(os.Args) != 4 {
		fmt.Fprintln(os.Stderr, "usage: gobench TEMPLATE DATA.json ITERATIONS")
		os.Exit(2)
	}
	text, err := os.ReadFile(os.Args[1])
	check(err)
	raw, err := os.ReadFile(os.Args[2])
	check(err)
	n, err := strconv.Atoi(os.Args[3])
	check(err)
	var data interface{}
	check(json.Unmarshal(raw, &data))

	funcs := template.FuncMap{
		"add": func(a, b int) int { return a + b },
		"mul": func(a, b float64) float64 { return a * b },
	}
	var out bytes.Buffer
	if n == 0 {
		// Print the output once, for comparison with ours.
		t, err := template.New("bench.tmpl").Funcs(funcs).Parse(string(text))
		check(err)
		check(t.Execute(os.Stdout, data))
		return
	}
	parseExec := func() {
		t, err := template.New("bench.tmpl").Funcs(funcs).Parse(string(text))
		check(err)
		out.Reset()
		check(t.Execute(&out, data))
	}
	parseExec()
	size := out.Len()
	t, err := template.New("bench.tmpl").Funcs(funcs).Parse(string(text))
	check(err)
	exec := func() {
		out.Reset()
		check(t.Execute(&out, data))
	}
	parseOnly := func() {
		_, err := template.New("bench.tmpl").Funcs(funcs).Parse(string(text))
		check(err)
	}
	report("parse+execute", n, parseExec)
	report("execute", n, exec)
	report("parse", n*10, parseOnly)
	fmt.Printf("output %d bytes\n", size)
}

func report(name string, n int, f func()) {
	// Best of five rounds, as the C++ side reports the minimum too.
	best := -1.0
	var alloc uint64
	for round := 0; round < 5; round++ {
		res := testing.Benchmark(func(b *testing.B) {
			for i := 0; i < b.N; i++ {
				f()
			}
		})
		ns := float64(res.T.Nanoseconds()) / float64(res.N)
		if best < 0 || ns < best {
			best = ns
		}
	}
	var m0, m1 runtime.MemStats
	runtime.GC()
	runtime.ReadMemStats(&m0)
	for i := 0; i < n; i++ {
		f()
	}
	runtime.ReadMemStats(&m1)
	alloc = (m1.TotalAlloc - m0.TotalAlloc) / uint64(n)
	fmt.Printf("%s %.0f %d\n", name, best, alloc)
}

func check(err error) {
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
}
