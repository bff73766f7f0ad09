// A git smart-HTTP server over TLS for the template-repository tests:
// git http-backend as CGI behind net/http, on 127.0.0.1 only.
//
//	gitserver -root DIR -cert FILE -key FILE [-auth REPO=USER:PASSWORD] [-log FILE]
//
// The log has one line per request: method, path, status, whether an
// Authorization header came, and for upload-pack the number of objects
// wanted ("wants=N", -1 for other requests).
//
// Paths under /forbidden/ answer 403; /moved/X redirects to the same server
// as https://localhost:PORT/X. Prints the port on standard output once it
// listens, and stops when its standard input reaches end of file (the test
// went away) or after -lifetime.
package main

import (
	"bufio"
	"bytes"
	"compress/gzip"
	"crypto/tls"
	"flag"
	"fmt"
	"io"
	"log"
	"net"
	"net/http"
	"net/http/cgi"
	"os"
	"os/exec"
	"path/filepath"
	"strings"
	"sync"
	"time"
)

func main() {
	root := flag.String("root", "", "directory holding the repositories")
	certFile := flag.String("cert", "", "server certificate (PEM)")
	keyFile := flag.String("key", "", "server key (PEM)")
	auth := flag.String("auth", "", "REPO=USER:PASSWORD: basic authentication for one repository")
	logFile := flag.String("log", "", "appends one line per request")
	lifetime := flag.Duration("lifetime", 10*time.Minute, "stop after this long in any case")
	flag.Parse()

	out, err := exec.Command("git", "--exec-path").Output()
	if err != nil {
		log.Fatalf("git --exec-path: %v", err)
	}
	backend := filepath.Join(strings.TrimSpace(string(out)), "git-http-backend")

	cert, err := tls.LoadX509KeyPair(*certFile, *keyFile)
	if err != nil {
		log.Fatal(err)
	}
	ln, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		log.Fatal(err)
	}

	port := ln.Addr().(*net.TCPAddr).Port
	var protected, user, password string
	if *auth != "" {
		repo, cred, _ := strings.Cut(*auth, "=")
		protected = "/" + repo + "/"
		user, password, _ = strings.Cut(cred, ":")
	}

	var logMu sync.Mutex
	var logW io.Writer = io.Discard
	if *logFile != "" {
		f, err := os.OpenFile(*logFile, os.O_WRONLY|os.O_CREATE|os.O_APPEND, 0644)
		if err != nil {
			log.Fatal(err)
		}
		logW = f
	}

	cgiHandler := &cgi.Handler{
		Path: backend,
		Env: []string{
			"GIT_PROJECT_ROOT=" + *root,
			"GIT_HTTP_EXPORT_ALL=1",
			"GIT_CONFIG_NOSYSTEM=1",
			"HOME=" + *root,
		},
	}
	handler := http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		rec := &statusRecorder{ResponseWriter: w, status: 200}
		wants := -1
		if r.Method == http.MethodPost && strings.HasSuffix(r.URL.Path, "/git-upload-pack") {
			wants = countWants(r)
		}
		defer func() {
			logMu.Lock()
			fmt.Fprintf(logW, "%s %s %d %v wants=%d\n", r.Method, r.URL.Path, rec.status,
				r.Header.Get("Authorization") != "", wants)
			logMu.Unlock()
		}()
		switch {
		case strings.HasPrefix(r.URL.Path, "/moved/"):
			// The same server under another name.
			to := fmt.Sprintf("https://localhost:%d%s", port, strings.TrimPrefix(r.URL.Path, "/moved"))
			if r.URL.RawQuery != "" {
				to += "?" + r.URL.RawQuery
			}
			http.Redirect(rec, r, to, http.StatusFound)
			return
		case strings.HasPrefix(r.URL.Path, "/forbidden/"):
			http.Error(rec, "forbidden", http.StatusForbidden)
			return
		case protected != "" && strings.HasPrefix(r.URL.Path, protected):
			u, p, ok := r.BasicAuth()
			if !ok || u != user || p != password {
				rec.Header().Set("WWW-Authenticate", `Basic realm="git"`)
				http.Error(rec, "unauthorized", http.StatusUnauthorized)
				return
			}
		}
		cgiHandler.ServeHTTP(rec, r)
	})

	srv := &http.Server{Handler: handler, ReadHeaderTimeout: 30 * time.Second}
	fmt.Println(port)

	go func() {
		io.Copy(io.Discard, bufio.NewReader(os.Stdin))
		os.Exit(0)
	}()
	go func() {
		time.Sleep(*lifetime)
		os.Exit(0)
	}()
	tlsLn := tls.NewListener(ln, &tls.Config{Certificates: []tls.Certificate{cert}})
	log.Fatal(srv.Serve(tlsLn))
}

type statusRecorder struct {
	http.ResponseWriter
	status int
}

func (s *statusRecorder) WriteHeader(code int) {
	s.status = code
	s.ResponseWriter.WriteHeader(code)
}

// The number of "want" lines of an upload-pack request; the body is put
// back for the CGI program.
func countWants(r *http.Request) int {
	body, err := io.ReadAll(r.Body)
	if err != nil {
		return -1
	}
	r.Body = io.NopCloser(bytes.NewReader(body))
	text := body
	if r.Header.Get("Content-Encoding") == "gzip" {
		zr, err := gzip.NewReader(bytes.NewReader(body))
		if err != nil {
			return -1
		}
		if text, err = io.ReadAll(zr); err != nil {
			return -1
		}
	}
	return bytes.Count(text, []byte("want "))
}
