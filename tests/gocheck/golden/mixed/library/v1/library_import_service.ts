// ImportService client interface, from library/v1/library.proto
export interface ImportService {
  importBooks(request: Book): Promise<Operation>;
  getImport(request: GetOperationRequest): Promise<Operation>;
}
