// ShelfWatcher client interface, from library/v1/library.proto
export interface ShelfWatcher {
  watchShelf(request: WatchShelfRequest): Promise<ShelfEvent>;
  sync(request: ShelfEvent): Promise<ShelfEvent>;
}
