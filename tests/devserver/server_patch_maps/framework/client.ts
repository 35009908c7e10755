// The browser side has nothing to do: these pages are checked on the server.
export function hydrate() {}
