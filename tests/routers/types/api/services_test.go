package apiv1

import "net/http"

type jobRoutes struct{}

func (jobRoutes) GetJob(w http.ResponseWriter, r *http.Request)    { hit(w, r, "Job.GetJob") }
func (jobRoutes) DeleteJob(w http.ResponseWriter, r *http.Request) { hit(w, r, "Job.DeleteJob") }
func (jobRoutes) RunJob(w http.ResponseWriter, r *http.Request)    { hit(w, r, "Job.RunJob") }

type logRoutes struct{}

func (logRoutes) Tail(w http.ResponseWriter, r *http.Request) { hit(w, r, "Log.Tail") }

type uploadRoutes struct{}

func (uploadRoutes) Upload(w http.ResponseWriter, r *http.Request) { hit(w, r, "Upload.Upload") }

type auditRoutes struct{}

func (auditRoutes) Record(w http.ResponseWriter, r *http.Request) { hit(w, r, "Audit.Record") }

// The services of both files on one router.
func services() []service {
	return []service{
		{"Job", jobRoutes{}, NewJobEndpoints()},
		{"Log", logRoutes{}, NewLogEndpoints()},
		{"Upload", uploadRoutes{}, NewUploadEndpoints()},
		{"Audit", auditRoutes{}, NewAuditEndpoints()},
	}
}

type vars = map[string]string

// "/v1/jobs/{name}" is bound after "/v1/{name=jobs/*}", which takes every
// request of it first, with its own variable.
var shadowed = map[string]bool{"GET /v1/jobs/{name}": true}

var extraCases = []routeCase{
	{"GET", "/v1/jobs/j1", "Job.GetJob", vars{"name": "jobs/j1"}},
	{"POST", "/v1/jobs:get", "Job.GetJob", nil},
	{"GET", "/v1/jobs/j1:tail", "Log.Tail", vars{"name": "jobs/j1"}},

	{"GET", "/v1/jobs", "", nil},
	{"GET", "/v1/jobs:get", "", nil},
	{"DELETE", "/v1/jobs/j1", "", nil},
	{"GET", "/v1/jobs/j1/x", "", nil},
}
