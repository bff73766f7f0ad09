module quarn/gobench

go 1.19
