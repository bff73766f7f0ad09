package errorsv1

import "testing"

// The generic transport's client passes the caller's options only.
func TestGRPCCallOptions(t *testing.T) {
	for _, c := range callAll(t) {
		if c.values != nil {
			t.Errorf("%s: call options %#v, want none", c.endpoint, c.values)
		}
	}
}
