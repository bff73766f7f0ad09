module go.quarn.dev/quarn/v3

go 1.19
