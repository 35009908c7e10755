// import.meta is no part of a program: the server code of this page cannot run.
export function text(): string {
  return String(import.meta.url);
}
