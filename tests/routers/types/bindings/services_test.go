package bindingsv1

import (
	"net/http"
	"testing"
)

type caseRoutes struct{}

func (caseRoutes) GetCase(w http.ResponseWriter, r *http.Request)    { hit(w, r, "Case.GetCase") }
func (caseRoutes) UpdateCase(w http.ResponseWriter, r *http.Request) { hit(w, r, "Case.UpdateCase") }
func (caseRoutes) DeleteCase(w http.ResponseWriter, r *http.Request) { hit(w, r, "Case.DeleteCase") }
func (caseRoutes) CloseCase(w http.ResponseWriter, r *http.Request)  { hit(w, r, "Case.CloseCase") }
func (caseRoutes) ListCases(w http.ResponseWriter, r *http.Request)  { hit(w, r, "Case.ListCases") }
func (caseRoutes) ListCaseNotes(w http.ResponseWriter, r *http.Request) {
	hit(w, r, "Case.ListCaseNotes")
}
func (caseRoutes) LookupCase(w http.ResponseWriter, r *http.Request) { hit(w, r, "Case.LookupCase") }
func (caseRoutes) BatchGetCases(w http.ResponseWriter, r *http.Request) {
	hit(w, r, "Case.BatchGetCases")
}
func (caseRoutes) SearchCases(w http.ResponseWriter, r *http.Request) { hit(w, r, "Case.SearchCases") }
func (caseRoutes) Ping(w http.ResponseWriter, r *http.Request)        { hit(w, r, "Case.Ping") }
func (caseRoutes) Internal(w http.ResponseWriter, r *http.Request)    { hit(w, r, "Case.Internal") }

type fileRoutes struct{}

func (fileRoutes) GetFile(w http.ResponseWriter, r *http.Request)   { hit(w, r, "File.GetFile") }
func (fileRoutes) CopyFile(w http.ResponseWriter, r *http.Request)  { hit(w, r, "File.CopyFile") }
func (fileRoutes) PurgeFile(w http.ResponseWriter, r *http.Request) { hit(w, r, "File.PurgeFile") }
func (fileRoutes) GetRegionStatus(w http.ResponseWriter, r *http.Request) {
	hit(w, r, "File.GetRegionStatus")
}
func (fileRoutes) GetArchive(w http.ResponseWriter, r *http.Request) { hit(w, r, "File.GetArchive") }
func (fileRoutes) GetBlob(w http.ResponseWriter, r *http.Request)    { hit(w, r, "File.GetBlob") }
func (fileRoutes) GetLatestArchive(w http.ResponseWriter, r *http.Request) {
	hit(w, r, "File.GetLatestArchive")
}
func (fileRoutes) GetGlobalStatus(w http.ResponseWriter, r *http.Request) {
	hit(w, r, "File.GetGlobalStatus")
}
func (fileRoutes) GetCaseHistory(w http.ResponseWriter, r *http.Request) {
	hit(w, r, "File.GetCaseHistory")
}
func (fileRoutes) Watch(w http.ResponseWriter, r *http.Request) { hit(w, r, "File.Watch") }

func services() []service {
	return []service{
		{"Case", caseRoutes{}, NewCaseEndpoints()},
		{"File", fileRoutes{}, NewFileEndpoints()},
	}
}

type vars = map[string]string

const caseName = "/v1/projects/p1/cases/c1"

// Requests written out: the edges of "**" and of verbs, the paths bound
// more than once, and requests that match no binding.
var extraCases = []routeCase{
	{"GET", caseName, "Case.GetCase", vars{"name": "projects/p1/cases/c1"}},
	{"PATCH", caseName, "Case.UpdateCase", vars{"case.name": "projects/p1/cases/c1"}},
	{"DELETE", caseName, "Case.DeleteCase", vars{"name": "projects/p1/cases/c1"}},
	{"POST", caseName + ":close", "Case.CloseCase", vars{"name": "projects/p1/cases/c1"}},
	{"GET", "/v2/cases/c2", "Case.GetCase", vars{"case_id": "c2"}},
	{"GET", "/v2/projects/p1/cases/c2", "Case.GetCase", vars{"parent": "projects/p1", "case_id": "c2"}},
	{"GET", "/v1/projects/p1/cases", "Case.ListCases", vars{"parent": "projects/p1"}},
	{"GET", "/v1/projects/p1/notes", "Case.ListCaseNotes", vars{"parent": "projects/p1"}},
	{"SEARCH", "/v1/projects/p1/cases", "Case.SearchCases", vars{"parent": "projects/p1"}},
	{"GET", "/v1/cases:batchGet", "Case.BatchGetCases", nil},
	{"GET", "/v1/cases/c9", "Case.LookupCase", vars{"name": "cases/c9"}},
	{"HEAD", "/v1/ping", "Case.Ping", nil},
	{"GET", "/v1/files", "File.GetFile", vars{"name": "files"}},
	{"GET", "/v1/files/a/b/c.txt", "File.GetFile", vars{"name": "files/a/b/c.txt"}},
	{"POST", "/v1/files/a:copy", "File.CopyFile", vars{"name": "files/a"}},
	{"PURGE", "/v1/files/a:purge", "File.PurgeFile", vars{"name": "files/a"}},
	{"GET", "/v1/files/a:purge", "File.GetFile", vars{"name": "files/a:purge"}},
	{"GET", "/v2/archive", "File.GetArchive", nil},
	{"GET", "/v2/archive/2024/01", "File.GetArchive", nil},
	{"GET", "/v2/a/b/c:blob", "File.GetBlob", vars{"name": "a/b/c"}},
	{"GET", "/v1/projects/p1/feed:watch", "File.Watch", vars{"name": "projects/p1"}},
	{"GET", "/v2/archive/latest", "File.GetLatestArchive", nil},
	{"GET", "/v2/archive/latest/1", "File.GetArchive", nil},
	{"GET", "/v1/regions/global/status", "File.GetGlobalStatus", nil},
	{"GET", "/v1/regions/eu/status", "File.GetRegionStatus", nil},
	{"GET", caseName + ":history", "File.GetCaseHistory", vars{"name": "projects/p1/cases/c1"}},
	{"GET", caseName + ":future", "Case.GetCase", vars{"name": "projects/p1/cases/c1:future"}},

	{"GET", caseName + "/extra", "", nil},
	{"PUT", caseName, "", nil},
	{"POST", caseName, "", nil},
	{"POST", caseName + ":open", "", nil},
	{"GET", "/v1/projects/p1", "", nil},
	{"GET", "/v1/cases", "", nil},
	{"GET", "/v1/cases:batchGe", "", nil},
	{"POST", "/v1/cases:batchGet", "", nil},
	{"DELETE", "/v1/ping", "", nil},
	{"GET", "/v1/ping/x", "", nil},
	{"GET", "/v1/regions/r1/r2/status", "", nil},
	{"GET", "/v1/regions/r1", "", nil},
	{"GET", "/v1/projects/p1/feed:unwatch", "", nil},
	{"GET", "/v2/a/b/c:blo", "", nil},
	{"GET", "/v3/files/a", "", nil},
	{"GET", "/", "", nil},
}

// The endpoint metadata keeps the annotation's own text.
func TestEndpointsKeepTheAnnotationText(t *testing.T) {
	got := map[string]bool{}
	for _, s := range services() {
		for _, ep := range s.eps {
			got[ep.Method[0]+" "+ep.Path[0]] = true
		}
	}
	for _, want := range []string{
		"GET /v1/{name=projects/*/cases/*}", "PATCH /v1/{case.name=projects/*/cases/*}",
		"POST /v1/{name=projects/*/cases/*}:close", "GET /v1/cases:batchGet", "SEARCH /v1/{parent=projects/*}/cases",
		"GET /v1/{name=files/**}", "GET /v2/archive/**", "GET /v1/{name=projects/*}/*:watch",
		"purge /v1/{name=files/**}:purge",
	} {
		if !got[want] {
			t.Errorf("no endpoint %s among %v", want, got)
		}
	}
}

// No binding here is taken by one registered before it.
var shadowed = map[string]bool{}
