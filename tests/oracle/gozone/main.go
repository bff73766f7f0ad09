// Command gozone answers questions about time zones with Go's time
// package, for the differential test of the zone reader. One question per
// input line, fields separated by spaces, one answer line each:
//
//	at ZONE UNIX               ->  ABBR OFFSET
//	civil ZONE Y M D h m s     ->  UNIX ABBR OFFSET
//
// ZONE is a name for time.LoadLocation ("Local" is the local zone, as the
// TZ of this process makes it) or "@PATH", a TZif file read with
// time.LoadLocationFromTZData. A zone that does not load answers
// "unknown".
package main

import (
	"bufio"
	"fmt"
	"os"
	"strconv"
	"strings"
	"time"
)

type loaded struct {
	loc *time.Location
	err error
}

var zones = map[string]loaded{}

// load reads each zone once.
func load(zone string) (*time.Location, error) {
	if z, ok := zones[zone]; ok {
		return z.loc, z.err
	}
	loc, err := read(zone)
	zones[zone] = loaded{loc, err}
	return loc, err
}

func read(zone string) (*time.Location, error) {
	if strings.HasPrefix(zone, "@") {
		data, err := os.ReadFile(zone[1:])
		if err != nil {
			return nil, err
		}
		return time.LoadLocationFromTZData(zone, data)
	}
	return time.LoadLocation(zone)
}

func num(s string) int64 {
	n, err := strconv.ParseInt(s, 10, 64)
	if err != nil {
		fmt.Fprintln(os.Stderr, "gozone: bad number", s)
		os.Exit(2)
	}
	return n
}

func main() {
	in := bufio.NewScanner(os.Stdin)
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	for in.Scan() {
		f := strings.Fields(in.Text())
		if len(f) < 3 {
			fmt.Fprintln(os.Stderr, "gozone: bad question", in.Text())
			os.Exit(2)
		}
		loc, err := load(f[1])
		if err != nil {
			fmt.Fprintln(out, "unknown")
			continue
		}
		switch {
		case f[0] == "at" && len(f) == 3:
			abbr, offset := time.Unix(num(f[2]), 0).In(loc).Zone()
			fmt.Fprintln(out, abbr, offset)
		case f[0] == "civil" && len(f) == 8:
			t := time.Date(int(num(f[2])), time.Month(num(f[3])), int(num(f[4])), int(num(f[5])), int(num(f[6])),
				int(num(f[7])), 0, loc)
			abbr, offset := t.Zone()
			fmt.Fprintln(out, t.Unix(), abbr, offset)
		default:
			fmt.Fprintln(os.Stderr, "gozone: bad question", in.Text())
			os.Exit(2)
		}
	}
}
