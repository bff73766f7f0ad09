module quarn/gounicode

go 1.19
