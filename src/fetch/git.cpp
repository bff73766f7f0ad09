#include "fetch/git.h"

#include <git2.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/quote.h"
#include "base/tempdir.h"
#include "base/url.h"
#include "fetch/socket.h"

namespace quarn::fetch::internal {
namespace {

// libgit2's own text for the last failure.
std::string LastError(int code) {
  const git_error* e = git_error_last();
  if (e != nullptr && e->message != nullptr && *e->message != '\0') return e->message;
  return "libgit2 error " + std::to_string(code);
}

// Once per process: the library, cut off from every git configuration file
// of the user and the system (no credential helpers, no url rewrites, no
// proxies or hooks from there).
std::optional<std::string> InitLibrary() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    int rc = git_libgit2_init();
    if (rc < 0) {
      failure = "initialising libgit2: " + LastError(rc);
      return;
    }
    if (std::optional<std::string> err = RegisterSocketStream()) {
      failure = *err;
      return;
    }
    for (int level :
         {GIT_CONFIG_LEVEL_PROGRAMDATA, GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL}) {
      rc = git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, "");
      if (rc < 0) {
        failure = "isolating libgit2 from git configuration: " + LastError(rc);
        return;
      }
    }
  });
  if (failure.empty()) return std::nullopt;
  return failure;
}

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

bool Exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// The trusted certificates: SSL_CERT_FILE, else SSL_CERT_DIR, else the
// system's store where OpenSSL looks for it. Debian's libgit2 speaks TLS
// through mbedTLS, which takes one location: a file or a directory of PEM
// files. Decided on every fetch, from the environment of the moment; the
// library loads the system's store itself when it starts (5 ms for
// Debian's bundle), so that is loaded again only after another was used.
std::optional<std::string> UseCertificates() {
  static bool replaced = false;
  const char* file = Env("SSL_CERT_FILE");
  const char* dir = file == nullptr ? Env("SSL_CERT_DIR") : nullptr;
  if (file == nullptr && dir == nullptr && !replaced) return std::nullopt;
  replaced = file != nullptr || dir != nullptr;
  std::string what;
  std::string firstDir;
  if (file != nullptr) {
    what = std::string("SSL_CERT_FILE=") + file;
  } else if (dir != nullptr) {
    // OpenSSL reads a list separated by ":"; mbedTLS takes one directory.
    firstDir = dir;
    firstDir = firstDir.substr(0, firstDir.find(':'));
    dir = firstDir.c_str();
    what = std::string("SSL_CERT_DIR=") + dir;
  } else if (Exists(X509_get_default_cert_file())) {
    file = X509_get_default_cert_file();
    what = std::string("the system's CA store ") + file;
  } else {
    dir = X509_get_default_cert_dir();
    what = std::string("the system's CA store ") + dir;
  }
  int rc = git_libgit2_opts(GIT_OPT_SET_SSL_CERT_LOCATIONS, file, dir);
  if (rc < 0) return "cannot load the CA certificates of " + what + ": " + LastError(rc);
  return std::nullopt;
}

// What the credential callback saw, for the error text.
struct Auth {
  const Remote* remote = nullptr;
  int offered = 0;
  enum { kNone, kMissing, kRefused, kNotBasic, kOtherServer } outcome = kNone;
};

// "scheme://host:port" of a URL, the host lower-cased and the port filled
// in, so that libgit2's form of the URL compares equal to the user's.
std::string ServerOf(const char* url) {
  base::UrlResult r = base::ParseUrl(url != nullptr ? url : "");
  if (!r.ok) return "";
  std::string host = r.url.Hostname();
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string port = r.url.Port();
  if (port.empty()) port = r.url.scheme == "http" ? "80" : "443";
  return r.url.scheme + "://" + host + ":" + port;
}

// Basic authentication from the URL's user information and nothing else,
// offered once, and only to the server the URL names.
int Credentials(git_credential** out, const char* url, const char*, unsigned int allowed, void* payload) {
  Auth* a = static_cast<Auth*>(payload);
  auto refuse = [&](decltype(Auth::outcome) why, const char* text) {
    a->outcome = why;
    git_error_set_str(GIT_ERROR_HTTP, text);
    return GIT_EAUTH;
  };
  if (!a->remote->hasUser) return refuse(Auth::kMissing, "authentication required");
  if ((allowed & GIT_CREDENTIAL_USERPASS_PLAINTEXT) == 0) return refuse(Auth::kNotBasic, "no basic authentication");
  std::string server = ServerOf(url);
  if (server.empty() || server != ServerOf(a->remote->url.c_str())) return refuse(Auth::kOtherServer, "redirected");
  if (a->offered++ > 0) return refuse(Auth::kRefused, "authentication failed");
  return git_credential_userpass_plaintext_new(out, a->remote->username.c_str(), a->remote->password.c_str());
}

// The failure of talking to the server, in words a user can act on.
std::string RemoteError(int code, const Auth& auth) {
  switch (auth.outcome) {
    case Auth::kMissing:
      return "authentication required: the server asks for a user name and password (HTTP 401); give them in "
             "the URL, as https://USER:PASSWORD@host/path";
    case Auth::kRefused:
      return "authentication failed: the server refused the user name and password given in the URL (HTTP 401)";
    case Auth::kNotBasic:
      return "authentication required: the server offers no basic authentication (HTTP 401), the only kind the "
             "URL's user name and password are sent as";
    case Auth::kOtherServer:
      return "authentication required after a redirect to another server (HTTP 401); the URL's user name and password "
             "are sent only to the server it names";
    case Auth::kNone:
      break;
  }
  std::string msg = LastError(code);
  if (code == GIT_ECERTIFICATE) {
    return "the server's TLS certificate was refused (" + msg +
           "); a private CA can be named by SSL_CERT_FILE or SSL_CERT_DIR";
  }
  static const std::pair<const char*, const char*> statuses[] = {
      {"unexpected http status code: 403", "access denied by the server (HTTP 403)"},
      {"unexpected http status code: 404", "no repository at this URL (HTTP 404)"},
  };
  for (const auto& [text, plain] : statuses) {
    if (msg == text) return plain;
  }
  return msg;
}

}  // namespace

struct Snapshot::State {
  base::TempDir scratch;
  git_repository* repo = nullptr;
  git_tree* tree = nullptr;
  git_blob* blob = nullptr;
};

Snapshot::Snapshot(std::unique_ptr<State> state) : state_(std::move(state)) {}

Snapshot::~Snapshot() { Close(); }

std::optional<std::string> Snapshot::Close() {
  if (!state_) return std::nullopt;
  if (state_->blob != nullptr) git_blob_free(state_->blob);
  if (state_->tree != nullptr) git_tree_free(state_->tree);
  if (state_->repo != nullptr) git_repository_free(state_->repo);
  state_->blob = nullptr, state_->tree = nullptr, state_->repo = nullptr;
  if (std::optional<std::string> err = state_->scratch.Remove()) return "removing the scratch repository: " + *err;
  return std::nullopt;
}

std::optional<std::string> Snapshot::Fetch(const Remote& remote, std::unique_ptr<Snapshot>& out) {
  if (auto err = InitLibrary()) return err;
  if (auto err = UseCertificates()) return err;

  // The scratch repository: bare, in a fresh 0700 temporary directory of
  // its own; the snapshot removes it when closed, and on every path out of
  // here.
  auto state = std::make_unique<State>();
  if (std::optional<std::string> err = state->scratch.Create()) return "creating the scratch repository: " + *err;
  std::unique_ptr<Snapshot> snap(new Snapshot(std::move(state)));
  State& s = *snap->state_;

  git_repository_init_options init = GIT_REPOSITORY_INIT_OPTIONS_INIT;
  init.flags = GIT_REPOSITORY_INIT_BARE | GIT_REPOSITORY_INIT_NO_REINIT;
  if (int rc = git_repository_init_ext(&s.repo, s.scratch.path().c_str(), &init); rc < 0) {
    return "creating the scratch repository: " + LastError(rc);
  }

  // An anonymous remote keeps the URL in memory only.
  git_remote* r = nullptr;
  if (int rc = git_remote_create_anonymous(&r, s.repo, remote.url.c_str()); rc < 0) return LastError(rc);
  std::unique_ptr<git_remote, void (*)(git_remote*)> rHolder(r, git_remote_free);

  Auth auth;
  auth.remote = &remote;
  git_remote_callbacks callbacks = GIT_REMOTE_CALLBACKS_INIT;
  callbacks.credentials = &Credentials;
  callbacks.payload = &auth;

  git_remote_connect_options connect = GIT_REMOTE_CONNECT_OPTIONS_INIT;
  connect.callbacks = callbacks;
  connect.follow_redirects = GIT_REMOTE_REDIRECT_INITIAL;
  if (int rc = git_remote_connect_ext(r, GIT_DIRECTION_FETCH, &connect); rc < 0) {
    return RemoteError(rc, auth);
  }

  const git_remote_head** heads = nullptr;
  size_t count = 0;
  if (int rc = git_remote_ls(&heads, &count, r); rc < 0) return RemoteError(rc, auth);
  const git_remote_head* head = nullptr;
  for (size_t i = 0; i < count; i++) {
    if (std::strcmp(heads[i]->name, "HEAD") == 0) head = heads[i];
  }
  if (head == nullptr) {
    return "the repository has no HEAD commit: it is empty, or its HEAD names a branch that does not exist";
  }
  git_oid commitId = head->oid;

  // Without a revision only what HEAD names, without tags; this libgit2
  // cannot fetch shallow, so that is HEAD's whole history. With one, every
  // branch and every tag.
  std::vector<const char*> specs;
  if (remote.full) specs.push_back("+refs/heads/*:refs/remotes/origin/*");
  specs.push_back("+HEAD:refs/quarn/head");
  git_strarray refspecs{const_cast<char**>(specs.data()), specs.size()};
  git_fetch_options fetch = GIT_FETCH_OPTIONS_INIT;
  fetch.callbacks = callbacks;
  fetch.follow_redirects = GIT_REMOTE_REDIRECT_INITIAL;
  fetch.update_fetchhead = 0;
  fetch.download_tags = remote.full ? GIT_REMOTE_DOWNLOAD_TAGS_ALL : GIT_REMOTE_DOWNLOAD_TAGS_NONE;
  if (int rc = git_remote_download(r, &refspecs, &fetch); rc < 0) return RemoteError(rc, auth);
  git_remote_disconnect(r);

  git_commit* commit = nullptr;
  if (int rc = git_commit_lookup(&commit, s.repo, &commitId); rc < 0) return "reading HEAD's commit: " + LastError(rc);
  int rc = git_commit_tree(&s.tree, commit);
  git_commit_free(commit);
  if (rc < 0) return "reading HEAD's tree: " + LastError(rc);
  out = std::move(snap);
  return std::nullopt;
}

namespace {

// Why a tree entry's name could lead out of the destination (or write a git
// directory into it), or nullptr. ".git" is matched without regard to case, as
// git itself refuses it.
const char* UnsafeName(std::string_view name) {
  if (name.empty()) return "an empty name";
  if (name == "." || name == "..") return name == "." ? "a \".\" element" : "a \"..\" element";
  if (name.size() == 4 && name[0] == '.' && (name[1] | 0x20) == 'g' && (name[2] | 0x20) == 'i' &&
      (name[3] | 0x20) == 't') {
    return "a \".git\" element";
  }
  if (name.find('/') != std::string_view::npos) return "a \"/\" inside one name";
  if (name.find('\0') != std::string_view::npos) return "a NUL inside one name";
  return nullptr;
}

std::optional<std::string> WalkTree(git_repository* repo, const git_tree* tree, const std::string& prefix,
                                    const std::function<std::optional<std::string>(const RepoFile&)>& visit) {
  size_t n = git_tree_entrycount(tree);
  for (size_t i = 0; i < n; i++) {
    const git_tree_entry* e = git_tree_entry_byindex(tree, i);
    std::string_view name = git_tree_entry_name(e);
    std::string path = prefix.empty() ? std::string(name) : prefix + "/" + std::string(name);
    if (const char* why = UnsafeName(name)) {
      return "refusing unsafe repository path " + base::Quote(path) + ": " + why;
    }
    uint32_t mode = static_cast<uint32_t>(git_tree_entry_filemode_raw(e));
    if (mode == 0040000) {
      git_tree* sub = nullptr;
      if (int rc = git_tree_lookup(&sub, repo, git_tree_entry_id(e)); rc < 0) {
        return "reading the tree of " + path + ": " + LastError(rc);
      }
      std::optional<std::string> err = WalkTree(repo, sub, path, visit);
      git_tree_free(sub);
      if (err) return err;
      continue;
    }
    if (mode == 0160000) continue;
    RepoFile f;
    f.path = std::move(path);
    f.mode = mode;
    f.blob.assign(reinterpret_cast<const char*>(git_tree_entry_id(e)->id), GIT_OID_RAWSZ);
    if (std::optional<std::string> err = visit(f)) return err;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Snapshot::Walk(const std::function<std::optional<std::string>(const RepoFile&)>& visit) {
  return WalkTree(state_->repo, state_->tree, "", visit);
}

std::optional<std::string> Snapshot::ReadBlob(const RepoFile& file, std::string_view& content) {
  if (state_->blob != nullptr) git_blob_free(state_->blob);
  state_->blob = nullptr;
  git_oid id;
  std::memcpy(id.id, file.blob.data(), GIT_OID_RAWSZ);
  if (int rc = git_blob_lookup(&state_->blob, state_->repo, &id); rc < 0) {
    return "reading the content of " + file.path + ": " + LastError(rc);
  }
  content = std::string_view(static_cast<const char*>(git_blob_rawcontent(state_->blob)),
                             static_cast<size_t>(git_blob_rawsize(state_->blob)));
  return std::nullopt;
}

}  // namespace quarn::fetch::internal
