module quarn/gotmpl

go 1.19
