module quarn.test/gitserver

go 1.19
