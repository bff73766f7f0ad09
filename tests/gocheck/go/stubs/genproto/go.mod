module google.golang.org/genproto

go 1.19
