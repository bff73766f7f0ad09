// Package client is a stand-in for the quarn framework's HTTP client: call
// options that carry a call's HTTP binding.
package client

import "go.quarn.dev/quarn/v3/client"

func set(key string, value interface{}) client.CallOption {
	return func(o *client.CallOptions) {
		if o.Values == nil {
			o.Values = map[string]interface{}{}
		}
		o.Values[key] = value
	}
}

// Method sets the HTTP verb of a call.
func Method(m string) client.CallOption { return set("method", m) }

// Path sets the HTTP path template of a call.
func Path(p string) client.CallOption { return set("path", p) }

// Body names the request field sent as the HTTP body.
func Body(b string) client.CallOption { return set("body", b) }

// ErrorMap maps response status texts to the error values they decode into.
func ErrorMap(m map[string]interface{}) client.CallOption { return set("errormap", m) }
