// Message types of bindings/v1/bindings.proto, standing in for the code
// that protoc-gen-go would generate into the same package.
package bindingsv1

type Case struct{ Name string }

type CaseRequest struct {
	Name, Parent, CaseId string
	Case                 *Case
}

type CaseList struct{ Cases []*Case }
