// CaseService client interface, from library/v1/case.proto
export interface CaseService {
  openCase(request: OpenCaseRequest): Promise<Case>;
  listCaseBooks(request: Case): Promise<Book>;
}
