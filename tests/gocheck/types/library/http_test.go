package libraryv1

import (
	"reflect"
	"testing"
)

// The HTTP client's call options: a method's binding and error map, and
// nothing for a method without a google.api.http rule.
func TestHTTPCallOptions(t *testing.T) {
	notFound := map[string]interface{}{"404": &NotFound{}}
	want := map[string]map[string]interface{}{
		"Library.GetBook":              {"method": "GET", "path": "/v1/{name=shelves/*/books/*}", "errormap": notFound},
		"Library.ListBooks":            nil,
		"Library.DeleteBook":           {"method": "DELETE", "path": "/v1/{name=shelves/*/books/*}"},
		"Library.ArchiveBooks":         {"method": "POST", "path": "/v1/{parent=shelves/*}/books:archive", "body": "*"},
		"Library.Ping":                 nil,
		"ShelfWatcher.WatchShelf":      {"method": "GET", "path": "/v1/{name=shelves/*}:watch", "errormap": notFound},
		"ShelfWatcher.Sync":            nil,
		"Import.ImportBooks":           {"method": "POST", "path": "/v1/books:import", "body": "*"},
		"Import.GetImport":             {"method": "GET", "path": "/v1/{name=imports/*}"},
		"Case.OpenCase":                {"method": "POST", "path": "/v1/cases", "body": "case"},
		"Case.ListCaseBooks":           nil,
		"Metric.GetMetric":             {"method": "GET", "path": "/v1/metrics/{name}"},
		"Metric.ListMetricDescriptors": nil,
		"Metric.WriteMetrics":          nil,
	}
	for _, c := range callAll(t) {
		if !reflect.DeepEqual(c.values, want[c.endpoint]) {
			t.Errorf("%s: call options %#v, want %#v", c.endpoint, c.values, want[c.endpoint])
		}
	}
	var _ error = &NotFound{}
}

