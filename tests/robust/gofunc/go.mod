module quarn/gofunc

go 1.19
