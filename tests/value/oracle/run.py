#!/usr/bin/env python3
"""Random differential run of our printf and JSON against Go's fmt and
encoding/json. Usage: run.py DRIVER BUILD_DIR [COUNT]. Go runs offline with
GOCACHE/GOPATH under BUILD_DIR. Exit status 1 on any difference."""
import os, random, struct, subprocess, sys

driver, build = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
seed = int(os.environ.get("QUARN_ORACLE_SEED", "1"))
rng = random.Random(seed)

def rand_float():
    k = rng.random()
    if k < 0.25:
        while True:
            f = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
            if f == f and abs(f) != float("inf"):
                return f
    if k < 0.5:
        return rng.uniform(-1e7, 1e7) * 10 ** rng.randint(-30, 30)
    if k < 0.75:
        return round(rng.uniform(-1000, 1000), rng.randint(0, 6))
    return rng.choice([0.0, -0.0, 1.0, 0.5, 1e21, 1e20, 1e-6, 1e-7, 100000.0, 1e6, float("inf"), float("nan")])

PIECES = [b"a", b"<", b"&", b"\"", b"\\", b"\n", b"\x00", b"\x7f", b"\xe2\x80\xa8", b"\xc3\xa9", b"\xed\xa0\x80",
          b"\xf0\x9f\x98\x80", b"\xf4\x90\x80\x80", b"\xc0\xaf", b"\xff", b"\xe2\x82", b"\xef\xbb\xbf", b"\xc2\xa0",
          b"`", b"\t", b"\x1b", b"\xe6\x97\xa5"]

def scalar():
    kind = rng.choice(["int", "uint64", "f64", "str", "bool", "nil"])
    if kind == "nil":
        return ("nil", "-")
    return value(kind)

def composite():
    k = rng.choice(["ints", "strs", "bytes", "any", "msi", "t", "pt", "st", "pst", "err"])
    n = rng.randint(0, 4)
    words = lambda: b"".join(rng.choice(PIECES) for _ in range(rng.randint(0, 3))).hex()
    if k == "ints":
        return (k, ",".join(str(rng.randint(-300, 300)) for _ in range(n)))
    if k == "strs":
        return (k, ",".join(words() or "61" for _ in range(n)))
    if k == "bytes":
        return (k, words())
    if k == "any":
        return (k, ";".join(":".join(scalar()) for _ in range(n)))
    if k == "msi":
        return (k, ",".join("%s=%d" % (words() or "6b", rng.randint(-5, 5)) for _ in range(n)))
    if k in ("t", "pt"):
        return (k, "%d,%s" % (rng.randint(-9, 9), words()))
    if k in ("st", "pst"):
        return (k, str(rng.randint(0, 99)))
    return (k, words())

def multi():
    parts = []
    for _ in range(rng.randint(1, 3)):
        idx = rng.choice(["", "", "", "[%d]" % rng.randint(0, 4), "[x]", "["])
        flags = "".join(rng.sample("+-# 0", rng.randint(0, 2)))
        width = rng.choice(["", "", str(rng.randint(0, 9)), "*", "[%d]*" % rng.randint(1, 3), "-*"])
        prec = rng.choice(["", "", ".%d" % rng.randint(0, 6), ".*", ".[%d]*" % rng.randint(1, 3)])
        verb = rng.choice("vdsqxfgtT%")
        parts.append(rng.choice(["", "a", " ", "%%"]) + "%" + flags + idx + width + prec + verb)
    fmt = "".join(parts) + rng.choice(["", "", "%", "x"])
    args = ";".join(":".join(scalar()) for _ in range(rng.randint(0, 4)))
    return (fmt, "args", args if args else "-:-")

RAW = "%%%%%[]*.0123456789-+# vdsqxXfgeET%!abc\xff\xc3\xa9\xe2\x82\xac\x80"

def raw():
    # Arbitrary bytes, invalid UTF-8 included (the run's text is latin-1).
    f = "".join(rng.choice(RAW) for _ in range(rng.randint(0, 12)))
    args = ";".join(":".join(scalar()) for _ in range(rng.randint(0, 3)))
    return (f, "args", args if args else "-:-")

def case():
    r = rng.random()
    if r < 0.1:
        return raw()
    if r < 0.3:
        return multi()
    flags = "".join(rng.sample("+-# 0", rng.randint(0, 3)))
    width = rng.choice(["", "", str(rng.randint(0, 14))])
    prec = rng.choice(["", "", "." + str(rng.randint(0, 10)), "."])
    verb = rng.choice("vvvdxXobOcqUsgGeEfFtT%z")
    fmt = "%" + flags + width + prec + verb
    kind = rng.choice(["int", "uint64", "f64", "f32", "str", "bool", "json", "composite", "composite"])
    if kind == "composite":
        c = composite()
        if rng.random() < 0.2 and c[0] not in ("pt", "pst", "err"):
            return (rng.choice(["json", "jsoni"]),) + c
        return (fmt,) + c
    if kind == "json":
        sub = rng.choice(["f64", "f32", "str", "int"])
        return ("json",) + value(sub)
    return (fmt,) + value(kind)

def value(kind):
    if kind == "int":
        return ("int", str(rng.choice([0, 1, -1, 39, 92, 65, 255, 0x1F600, 0xD800, 0x110000, 2**63 - 1, -2**63,
                                       rng.randint(-10**9, 10**9)])))
    if kind == "uint64":
        return ("uint64", str(rng.choice([0, 1, 255, 2**64 - 1, rng.getrandbits(64)])))
    if kind == "f64":
        return ("f64", str(struct.unpack("<Q", struct.pack("<d", rand_float()))[0]))
    if kind == "f32":
        f = rand_float()
        try:
            bits = struct.unpack("<I", struct.pack("<f", f))[0]
        except OverflowError:
            bits = struct.unpack("<I", struct.pack("<f", float("inf")))[0]
        return ("f32", str(bits))
    if kind == "str":
        return ("str", b"".join(rng.choice(PIECES) for _ in range(rng.randint(0, 6))).hex())
    return ("bool", rng.choice(["true", "false"]))

lines = ["\t".join(case()) for _ in range(count)]
data = ("\n".join(lines) + "\n").encode("latin-1")
work = os.path.abspath(os.path.join(build, "value-oracle"))
os.makedirs(work, exist_ok=True)
env = dict(os.environ, GOCACHE=os.path.join(work, "cache"), GOPATH=os.path.join(work, "gopath"),
           GOFLAGS="-mod=mod", GOPROXY="off", GO111MODULE="off", HOME=work)
here = os.path.dirname(os.path.abspath(__file__))
go = subprocess.run(["go", "run", os.path.join(here, "fmt_oracle.go")], input=data, env=env,
                    capture_output=True, check=True).stdout.decode().splitlines()
ours = subprocess.run([driver], input=data, capture_output=True, check=True).stdout.decode().splitlines()
bad = 0
for line, g, o in zip(lines, go, ours):
    if g != o:
        bad += 1
        if bad <= 20:
            print("%r\n  go:   %r\n  ours: %r" % (line, bytes.fromhex(g), bytes.fromhex(o)))
if len(go) != len(lines) or len(ours) != len(lines):
    print("output lengths differ: go %d ours %d of %d" % (len(go), len(ours), len(lines)))
    bad += 1
print("%d differences in %d cases (seed %d)" % (bad, len(lines), seed))
sys.exit(1 if bad else 0)
