module quarn/gozone

go 1.19
