#!/usr/bin/env python3
"""Generates the expected outputs of printf_cases.inc and json_cases.inc by
running a small Go program (the Go toolchain as a black-box oracle).

Usage: tests/value/oracle/gen.py BUILD_DIR   (writes the .inc files beside this script's parent)
Offline: GOCACHE/GOPATH under BUILD_DIR, GOFLAGS=-mod=mod, GOPROXY=off.
"""
import json, os, subprocess, sys

# Strings: characters U+DC80..U+DCFF stand for raw (invalid UTF-8) bytes.
def lit(s):
    b = s.encode("utf-8", "surrogateescape")
    out = '"'
    for ch in b:
        c = chr(ch)
        if c == '"' or c == '\\': out += '\\' + c
        elif 32 <= ch < 127: out += c
        else: out += '\\x%02x""' % ch
    return out + '"'

def golit(s):
    return '"' + lit(s)[1:-1].replace('""', '') + '"'

# Argument constructors: (Go expression, C++ expression).
def I(n): return (f"int({n})", f"I({n})")
def I64(n): return (f"int64({n})", f"I64({n})")
def I8(n): return (f"int8({n})", f"Value::OfInt(BasicType(Kind::Int8), {n})")
def U8(n): return (f"uint8({n})", f"Value::OfUint(Uint8Type(), {n})")
def U(n): return (f"uint({n})", f"Value::OfUint(BasicType(Kind::Uint), {n}u)")
def U64(n): return (f"uint64({n})", f"Value::Uint64({n}ull)")
def F(x): return (f"float64({x})", f"F({x})")
def F32(x): return (f"float32({x})", f"F32({x})")
def S(s): return (golit(s), "S(" + lit(s) + ")")
def B(b): return ("true" if b else "false", "B(" + ("true" if b else "false") + ")")
def C(re, im): return (f"complex({re}, {im})", f"Value::Complex(BasicType(Kind::Complex128), {{{re}, {im}}})")
NIL = ("nil", "Value()")
def SL(*xs): return ("[]string{" + ", ".join(json.dumps(x) for x in xs) + "}", "SL({" + ", ".join(json.dumps(x) for x in xs) + "})")
def IL(*xs): return ("[]int{" + ", ".join(str(x) for x in xs) + "}", "IL({" + ", ".join(str(x) for x in xs) + "})")
def BY(s): return ("[]byte(" + golit(s) + ")", "BY(" + lit(s) + ")")
NILSL = ("[]string(nil)", "Value::Nil(SliceOf(StringType()))")
def M(**kv): return ("map[string]int{" + ", ".join(f'"{k}": {v}' for k, v in kv.items()) + "}",
                     "M({" + ", ".join(f'{{"{k}", {v}}}' for k, v in kv.items()) + "})")
def T(a, b): return (f"T{{A: {a}, B: {json.dumps(b)}}}", f"Tv({a}, {json.dumps(b)})")
def PT(a, b): return (f"&T{{A: {a}, B: {json.dumps(b)}}}", f"NewPointer(Tv({a}, {json.dumps(b)}))")
NILPT = ("(*T)(nil)", "Value::Nil(PointerTo(TType()))")
def ST(n): return (f"St{{N: {n}}}", f"Stv({n})")
def PS(s): return (f"func() *string {{ s := {json.dumps(s)}; return &s }}()", f"NewPointer(S({json.dumps(s)}))")
def IFL(*xs): return ("[]interface{}{" + ", ".join(x[0] for x in xs) + "}", "IFL({" + ", ".join(x[1] for x in xs) + "})")
def ERR(s): return (f"errors.New({json.dumps(s)})", f"MakeError({json.dumps(s)})")

PRINTF = [
    ("%v", [I(42)]), ("%d", [I(-42)]), ("%5d", [I(42)]), ("%-5d|", [I(42)]), ("%05d", [I(-42)]),
    ("%+d", [I(42)]), ("% d", [I(42)]), ("%x", [I(255)]), ("%X", [I(-255)]), ("%#x", [I(255)]),
    ("%o", [I(8)]), ("%#o", [I(8)]), ("%O", [I(8)]), ("%b", [I(5)]), ("%#b", [I(5)]),
    ("%c", [I(0x4E16)]), ("%q", [I(0x41)]), ("%#q", [I(0x41)]), ("%+q", [I(0x4E16)]), ("%U", [I(0x1F600)]),
    ("%#U", [I(0x41)]), ("%.3d", [I(7)]), ("%8.3d", [I(-7)]), ("%.0d", [I(0)]), ("%5.0d|", [I(0)]),
    ("%d", [U64(18446744073709551615)]), ("%v", [I8(-128)]), ("%x", [U8(255)]), ("%#v", [U(7)]), ("%#v", [I(7)]),
    ("%v", [F(3.0)]), ("%v", [F(100000)]), ("%v", [F(1000000)]), ("%v", [F(1e21)]), ("%v", [F(0.0001)]),
    ("%v", [F(0.00001)]), ("%v", [F(1234567.0)]), ("%v", [F(-0.5)]), ("%v", [F32(0.1)]), ("%v", [F(0.1)]),
    ("%f", [F(3.14159)]), ("%.2f", [F(3.14159)]), ("%8.3f|", [F(-3.14159)]), ("%-8.2f|", [F(2.5)]), ("%08.2f", [F(-2.5)]),
    ("%e", [F(1234.5678)]), ("%E", [F(1234.5678)]), ("%.2e", [F(0)]), ("%g", [F(1234.5678)]), ("%.3g", [F(1234.5678)]),
    ("%G", [F(1e-7)]), ("%.0f", [F(2.5)]), ("%.0f", [F(3.5)]), ("%.2f", [F(0.125)]), ("%+.1f", [F(1)]),
    ("% .1f", [F(1)]), ("%#g", [F(1.0)]), ("%#.3g", [F(1.0)]), ("%#v", [F(1.0)]), ("%#v", [F(1e6)]),
    ("%F", [F(1.5)]), ("%b", [F(1.0)]), ("%x", [F(1.0)]), ("%X", [F(-3.75)]), ("%.1x", [F(1.96875)]),
    # Subnormals and the smallest normal: the mantissa read off the bits.
    ("%x", [F(5e-324)]), ("%x", [F(2.5e-310)]), ("%X", [F(2.2250738585072014e-308)]), ("%.3x", [F(2.5e-310)]),
    ("%x", [F(1e300)]), ("%b", [F(5e-324)]), ("%b", [F(2.5e-310)]), ("%b", [F(2.2250738585072014e-308)]),
    ("%b", [F(1e300)]),
    ("%v", [F(float("inf"))]) if False else ("%v", [("math.Inf(1)", "F(INFINITY)")]),
    ("%5.1f|", [("math.Inf(-1)", "F(-INFINITY)")]), ("%05f", [("math.NaN()", "F(NAN)")]), ("%+v", [("math.NaN()", "F(NAN)")]),
    ("%g", [F(1e20)]), ("%g", [F(1e21)]), ("%.3g", [F(100)]), ("%.10g", [F(0.1)]), ("%.1g", [F(0.05)]),
    ("%v", [C(1, 2)]), ("%.2f", [C(1.5, -2)]), ("%v", [C(0, 0)]),
    ("%s", [S("hi")]), ("%5s|", [S("hi")]), ("%-5s|", [S("hi")]), ("%.1s", [S("héllo")]), ("%05s", [S("ab")]),
    ("%q", [S("a\"b\n\x01\u00e9\u2028")]), ("%+q", [S("é")]), ("%#q", [S("ab")]), ("%#q", [S("a`b")]),
    ("%x", [S("hi")]), ("% x", [S("hi")]), ("%#x", [S("hi")]), ("%# X", [S("hi")]), ("%.1x", [S("hi")]),
    ("%q", [S("\udcff")]), ("%v", [S("\udcff")]), ("%#v", [S("x")]), ("%10q|", [S("é")]), ("%x", [S("")]),
    ("%t", [B(True)]), ("%v", [B(False)]), ("%5t|", [B(True)]), ("%d", [B(True)]), ("%s", [I(5)]),
    ("%d", [S("hi")]), ("%z", [I(1)]), ("%!", [I(1)]), ("%d %d", [I(1)]), ("%d", [I(1), S("x")]),
    ("%d", [I(1), S("x"), I(3)]), ("%", []), ("abc%", [I(1)]), ("%[2]d %[1]d", [I(1), I(2)]), ("%[3]d", [I(1), I(2)]),
    ("%[0]d", [I(1)]), ("%[x]d", [I(1)]), ("%[1]d %d", [I(1), I(2)]), ("%[2]*[1]d", [I(12), I(5)]), ("%*d", [I(5), I(42)]),
    ("%-*d|", [I(5), I(42)]), ("%*d|", [I(-5), I(42)]), ("%.*f", [I(2), F(3.14159)]), ("%*d", [S("x"), I(1)]), ("%.*d", [S("x"), I(1)]),
    ("%*d", [I(10000000), I(1)]), ("%.*d", [I(-1), I(5)]), ("%d", [NIL]), ("%v", [NIL]), ("%T", [NIL]),
    ("%s", [NIL]), ("%T", [I(1)]), ("%T", [SL("a")]), ("%T", [M(a=1)]), ("%T", [PT(1, "x")]),
    ("%T", [IFL(I(1))]), ("%v", [SL("a", "b")]), ("%q", [SL("a", "b")]), ("%#v", [SL("a", "b")]), ("%#v", [NILSL]),
    ("%v", [NILSL]), ("%v", [IL(1, 2, 3)]), ("%x", [IL(10, 11)]), ("%d", [SL("a")]), ("%v", [BY("hi")]),
    ("%s", [BY("hi")]), ("%x", [BY("hi")]), ("%q", [BY("hi")]), ("%#v", [BY("hi")]), ("%v", [M(b=2, a=1)]),
    ("%#v", [M(b=2, a=1)]), ("%v", [T(1, "x")]), ("%+v", [T(1, "x")]), ("%#v", [T(1, "x")]), ("%v", [PT(1, "x")]),
    ("%+v", [PT(1, "x")]), ("%#v", [NILPT]), ("%v", [NILPT]), ("%s", [NILPT]), ("%d", [T(1, "x")]),
    ("%v", [ST(3)]), ("%s", [ST(3)]), ("%d", [ST(3)]), ("%x", [ST(3)]), ("%#v", [ST(3)]),
    ("%v", [IFL(I(1), NIL, S("a"))]), ("%#v", [IFL(I(1), NIL)]), ("%v", [ERR("boom")]), ("%s", [ERR("boom")]), ("%q", [ERR("boom")]),
    ("%d", [ERR("boom")]), ("%t", [B(False)]), ("%v %v", [S("a"), I(1)]), ("%6.2v|", [F(3.14159)]), ("%v", [IFL(ST(1), ST(2))]),
    ("%08.3f", [F(-3.14159)]), ("%+08d", [I(42)]), ("%x", [I(-1)]), ("%-08d|", [I(5)]), ("%.3s", [BY("abcdef")]),
    ("%5.2s|", [S("abc")]), ("%c", [I(-1)]), ("%q", [I(0x110000)]), ("%U", [I(-1)]), ("%.5U", [I(0x41)]),
    ("%+.3e", [F(12345)]), ("%10.3e|", [F(-12345)]), ("%v", [F(-0.0)]) if False else ("%v", [("math.Copysign(0, -1)", "F(-0.0)")]),
    ("%v", [F(5e-324)]), ("%v", [F(1.7976931348623157e308)]), ("%v", [F32(16777216.0)]), ("%v", [F32(1e10)]),
    ("%6.3v|", [S("abcdef")]), ("%v", [C(1.5, float("nan")) if False else ("complex(1, math.Inf(1))", "Value::Complex(BasicType(Kind::Complex128), {1, INFINITY})")]),

    ("%5v", [IL(1, 2)]), ("%-3v|", [SL("a", "b")]), ("%05d", [IL(1, -2)]), ("%x", [SL("hi", "yo")]), ("%q", [IFL(S("a"), I(1), NIL)]),
    ("%s", [IL(1)]), ("%d", [M(a=1)]), ("%+v", [IFL(T(1, "x"), ST(2))]), ("%#v", [IFL(T(1, "x"), ST(2), F(1.5), S("s"))]),
    ("%v", [IFL(ERR("e1"), ST(5))]), ("%x", [F(1)]), ("%#x", [BY("hi")]), ("% x", [BY("hi")]), ("% X", [BY("")]), ("%.1X", [S("hi")]),
    ("%-4s|", [S("é")]), ("%4s|", [S("日本")]), ("%3c|", [I(0x65E5)]), ("%-4q|", [I(0x41)]), ("%#U", [I(0x7)]), ("%.3q", [S("abcdef")]),
    ("%10.4v|", [F(3.14159265)]), ("%-10v|", [F(2.5)]), ("%+d", [I(-5)]), ("%e", [("math.Copysign(0, -1)", "F(-0.0)")]), ("%g", [F(1e-5)]),
    ("%G", [F(1e21)]), ("%#e", [F(1)]), ("%#f", [F(1)]), ("%#.0f", [F(1)]), ("%#.0e", [F(1)]), ("%#x", [F(1)]), ("%+q", [S("日本")]),
    ("%#+q", [S("日本")]), ("%08x", [I(-1)]), ("%#08x", [I(255)]), ("%#-8x|", [I(255)]), ("%+ d", [I(5)]), ("%6.2f%%", [F(99.5)]),
    ("%[1]d %[1]q", [I(65)]), ("%[-1]d", [I(1)]), ("%[1]*d", [S("x")]), ("%.[1]*d", [I(3), I(5)]) , ("%v", [C(-1.5, -0.25)]),
    ("%+.2e", [C(1, 2)]), ("%8.2f|", [C(1, 2)]), ("%t", [S("x")]), ("%v", [F32(3.4028235e38)]), ("%.3f", [F32(0.1)]),
    ("%g", [F32(1e-7)]), ("%e", [F(5e-324)]), ("%.20f", [F(0.1)]), ("%.30e", [F(1)]), ("%.0g", [F(123)]),
    ("%.2g", [F(0.000012345)]), ("%g", [F(123456789)]), ("%g", [F(12345.678)]), ("%.4g", [F(12345.678)]), ("%5.1g|", [F(9.96)]),
    ("%#g", [F(123456789)]), ("%#g", [F(0.0001)]), ("%#.2g", [F(0.5)]), ("%#v", [F(0.000001)]), ("%#v", [F(1e21)]),
    ("%o", [I(-8)]), ("%#O", [I(8)]), ("%#b", [I(-5)]), ("%08b", [I(5)]), ("%x", [U64(18446744073709551615)]),
    ("%d%%%d", [I(1), I(2)]), ("%%d", [I(1)]), ("%-+5d|", [I(3)]), ("% 05d", [I(3)]), ("%+05d", [I(-3)]),
    ("%c", [U8(65)]), ("%q", [U8(10)]), ("%U", [U64(0x10FFFF)]), ("%v", [M()]), ("%#v", [M()]),
    ("%v", [ST(0)]), ("%+v", [ST(1)]), ("%s", [T(2, "y")]), ("%q", [T(2, "y")]), ("%x", [T(2, "y")]),
    ("%10v|", [T(2, "y")]), ("%-10v|", [ST(1)]), ("%10s|", [ERR("e")]), ("%.1v", [ERR("abc")]), ("%6.3v|", [ST(42)]),
    ("%+.0d", [F(-3.5)]), ("%8.2d|", [S("abc")]), ("%05t", [S("x")]), ("%0+11.5X", [S("ab\udcffc")]), ("%0#6.0x", [S("ab")]),
    ("%.2g", [F(0)]), ("%#.6v", [F(0)]), ("%#+q", [I(-1)]), ("%#q", [I(92)]), ("%#q", [I(39)]), ("% -#x|", [F(73216.0)]),
    ("%#+q", [I(0x1F600)]), ("%-+#2.3q", [S("ab\udcffc")]), ("%#08.q|", [S("x")]),
    ("%6t", [IFL(F(1), NIL)]), ("%13.x", [IFL(NIL, NIL)]), ("% #+.7v", [BY("\n")]), ("%#14v", [BY("\udcff\x00")]),
    ("%[0][2]*.*f", [I(1), I(2)]), ("%[4][1]d", [I(1)]), ("%[]d", [I(1)]), ("%[1", [I(1)]),
    ("%3.", [I(1)]), ("%5\udce2", [I(7)]), ("%[]", [I(1)]), ("%-4\u00e9|", [S("x")]),
    ("%[1]*d", [I(3)]), ("%[2]d", [I(1)]), ("%d %[5]d", [I(1)]), ("%.[2]d", [I(1), I(2)]), ("%[1]", [I(1)]),
]

JSON = [
    S("a<b>&c"), S("\u2028\u2029"), S("\udcffok"), S("q\"\\\n\r\t\x01\x1f\x7f"), I(-5), U64(18446744073709551615),
    F(1.0), F(1e21), F(1e20), F(1e-7), F(1e-6), F(0.1), F32(0.1), F(123456789.0), F(-0.0) if False else F(0.5),
    B(True), NIL, NILSL, SL("a", "b"), SL(), IL(), BY("hello!?"), BY(""), M(b=2, a=1), M(), T(1, "x"), PT(2, "<y>"), NILPT,
    IFL(I(1), NIL, S("a")), ("map[string]interface{}{\"z\": []int{}, \"a\": map[string]int{}}", None),
    ("math.NaN()", "F(NAN)"), ("math.Inf(-1)", "F(-INFINITY)"), C(1, 2), ("func() {}", None), ("map[bool]int{true: 1}", None),
    ("map[int]string{10: \"a\", 9: \"b\"}", None), ("[2]int{1, 2}", None), ("[]*T{nil, &T{A: 3}}", None),
]

GO_HEADER = '''package main

import (
	"encoding/json"
	"errors"
	"fmt"
	"math"
)

var _ = errors.New
var _ = math.Inf

type T struct {
	A int
	B string
}

type St struct{ N int }

func (s St) String() string { return fmt.Sprintf("st%d", s.N) }

func emit(s string) {
	fmt.Printf("%x\\n", s)
}

func main() {
'''

def main():
    build = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    work = os.path.abspath(os.path.join(build, "value-oracle"))
    os.makedirs(work, exist_ok=True)
    lines = [GO_HEADER]
    for fmt_, args in PRINTF:
        a = ", ".join(x[0] for x in args)
        lines.append(f"\temit(fmt.Sprintf({golit(fmt_)}{', ' if a else ''}{a}))\n")
    for v in JSON:
        lines.append(f"\t{{ b, err := json.Marshal({v[0]}); if err != nil {{ emit(\"ERR:\" + err.Error()) }} else {{ emit(string(b)) }} }}\n")
        lines.append(f"\t{{ b, err := json.MarshalIndent({v[0]}, \"\", \"  \"); if err != nil {{ emit(\"ERR:\" + err.Error()) }} else {{ emit(string(b)) }} }}\n")
    lines.append("}\n")
    src = os.path.join(work, "main.go")
    open(src, "w").write("".join(lines))
    env = dict(os.environ, GOCACHE=os.path.join(work, "cache"), GOPATH=os.path.join(work, "gopath"),
               GOFLAGS="-mod=mod", GOPROXY="off", GO111MODULE="off", HOME=work)
    out = subprocess.run(["go", "run", src], env=env, capture_output=True, text=True, check=True).stdout
    results = [bytes.fromhex(l).decode("utf-8", "surrogateescape") for l in out.splitlines()]
    # Addresses differ between runs; the tests skip outputs that contain one.
    cstr = lit
    with open(os.path.join(here, "..", "printf_cases.inc"), "w") as f:
        f.write("// Generated by oracle/gen.py from Go 1.19's fmt.Sprintf; do not edit.\n// clang-format off\n")
        for (fmt_, args), r in zip(PRINTF, results):
            f.write("{%s, {%s}, %s},\n" % (cstr(fmt_), ", ".join(x[1] for x in args), cstr(r)))
    rest = results[len(PRINTF):]
    with open(os.path.join(here, "..", "json_cases.inc"), "w") as f:
        f.write("// Generated by oracle/gen.py from Go 1.19's encoding/json; do not edit.\n// clang-format off\n")
        for i, v in enumerate(JSON):
            if v[1] is None:
                f.write("// %s: %s | %s\n" % (v[0], rest[2 * i].replace("\n", "\\n"), rest[2 * i + 1].replace("\n", "\\n")))
                continue
            f.write("{%s, %s, %s},\n" % (v[1], cstr(rest[2 * i]), cstr(rest[2 * i + 1])))

main()
