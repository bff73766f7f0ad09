// LibraryService client interface, from library/v1/library.proto
export interface LibraryService {
  getBook(request: GetBookRequest): Promise<Book>;
  listBooks(request: ListBooksRequest): Promise<ListBooksResponse>;
  deleteBook(request: DeleteBookRequest): Promise<Empty>;
  archiveBooks(request: ArchiveBooksRequest): Promise<Operation>;
  ping(request: Empty): Promise<Empty>;
}
