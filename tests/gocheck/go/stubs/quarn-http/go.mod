module go.quarn.dev/quarn-http/v3

go 1.19

require go.quarn.dev/quarn/v3 v3.0.0
