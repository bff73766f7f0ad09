// Package metric stands in for protoc-gen-go's code of metric/metric.proto.
package metric

type Metric struct {
	Type   string
	Labels map[string]string
}

type MetricDescriptor struct {
	Type string
	Unit *string
}
