module quarn.bench/tmpldir

go 1.19
