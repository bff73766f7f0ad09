// The HTTPS git server of the template-repository tests: a CA and a server
// certificate made by OpenSSL, the repositories of make_repos.py, and
// gitserver (git http-backend behind TLS) on 127.0.0.1, started on first
// use and stopped when the test program ends.
#pragma once

#include <string>

namespace quarn::fetchtest {

struct GitServer {
  std::string dir;       // everything the server uses
  std::string root;      // the repositories
  std::string checkout;  // a plain copy of tmpl.git's HEAD files
  std::string caFile, otherCaFile, caDir;
  std::string log;  // one line per request: method, path, status, authorization sent
  int port = 0;

  // https://127.0.0.1:PORT/ + path
  std::string Url(const std::string& path) const;
};

// The running server; fails the test (and returns nullptr) when it cannot
// be started.
const GitServer* Server();

// Runs `cmd` with /bin/sh; returns its exit status, its standard output in
// `out` when given.
int Sh(const std::string& cmd, std::string* out = nullptr);

}  // namespace quarn::fetchtest
